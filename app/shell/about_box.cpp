/*
 * Builds a modal dialog of fixed size whose parts are placed in dialog units and converted to
 * pixels by aboutDialogRect(). The child widgets belong to the dialog, which deletes them with
 * itself.
 */
#include "about_box.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "panel_images.h"
#include "shell_texts.h"

namespace sentrim::app {

namespace {

constexpr int kIconPixels = 32;

// Adding half the divisor rounds to the nearest pixel for values not below zero: 235 units across
// are (1410 + 2) / 4 = 353 pixels.
int toPixels(int units, int baseUnit, int divisor) {
    return (units * baseUnit + divisor / 2) / divisor;
}

}  // namespace

QRect aboutDialogRect(int x, int y, int width, int height) {
    return QRect(toPixels(x, kAboutBaseUnitX, 4), toPixels(y, kAboutBaseUnitY, 8),
                 toPixels(width, kAboutBaseUnitX, 4), toPixels(height, kAboutBaseUnitY, 8));
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    setModal(true);
    // Arial where the machine has it; otherwise the font matcher's nearest sans-serif face.
    QFont font(QStringLiteral("Arial"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // Comes to 353 by 89 pixels.
    setFixedSize(aboutDialogRect(0, 0, 235, 55).size());

    // The icon is shown at its own size from the element's top-left corner.
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("aboutIcon"));
    // Only the corner is taken from the element, at pixel (17, 28); its converted size would be 30
    // by 33, which does not match the 32-pixel icon.
    icon_->setGeometry(
        QRect(aboutDialogRect(11, 17, 20, 20).topLeft(), QSize(kIconPixels, kIconPixels)));
    icon_->setPixmap(programIcon().pixmap(kIconPixels, kIconPixels));

    version_ = new QLabel(QString::fromLatin1(kAboutVersionLine), this);
    version_->setObjectName(QStringLiteral("aboutVersion"));
    version_->setGeometry(aboutDialogRect(40, 14, 119, 17));
    version_->setWordWrap(true);
    version_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    notice_ = new QLabel(QString::fromLatin1(kAboutNoticeLine), this);
    notice_->setObjectName(QStringLiteral("aboutNotice"));
    notice_->setGeometry(aboutDialogRect(40, 30, 180, 8));
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("aboutOk"));
    ok_->setGeometry(aboutDialogRect(176, 11, 50, 14));
    // As the default button with the focus, OK answers the Enter key as soon as the dialog opens.
    ok_->setDefault(true);
    ok_->setFocus();
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace sentrim::app
