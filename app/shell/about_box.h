// The About box: the program icon, the product name with its version and a notice line, and an
// "OK" button. Laid out from dialog units with fixed base units, so it looks the same whatever
// the desktop's font metrics.
#pragma once

#include <QDialog>
#include <QRect>

class QLabel;
class QPushButton;

namespace sentrim::app {

// Horizontal and vertical base units of the About box's font, in pixels: a dialog unit is a
// quarter of the first horizontally and an eighth of the second vertically.
inline constexpr int kAboutBaseUnitX = 6;
inline constexpr int kAboutBaseUnitY = 13;

// A rectangle in dialog units as pixels (rounded to the nearest pixel, halves away from zero).
QRect aboutDialogRect(int x, int y, int width, int height);

class AboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit AboutBox(QWidget* parent = nullptr);

    QLabel* iconLabel() const { return icon_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* noticeLabel() const { return notice_; }
    QPushButton* okButton() const { return ok_; }

  private:
    QLabel* icon_;
    QLabel* version_;
    QLabel* notice_;
    QPushButton* ok_;
};

}  // namespace sentrim::app
