// A push button that shows an image instead of text: centred in the button's contents and
// clipped to them. As a two-state button it serves as a legend toggle, flat as the lamp.
#pragma once

#include <QPixmap>
#include <QPushButton>

namespace sentrim::app {

class ImageButton : public QPushButton {
    Q_OBJECT

  public:
    explicit ImageButton(QWidget* parent = nullptr);

    void setImage(const QPixmap& image);
    const QPixmap& image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap image_;
};

}  // namespace sentrim::app
