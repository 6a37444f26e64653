/*
 * Has the style draw an empty button and then paints the picture over it; setting a different
 * picture schedules that painting.
 */
#include "image_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace sentrim::app {

ImageButton::ImageButton(QWidget* parent) : QPushButton(parent) {}

void ImageButton::setImage(const QPixmap& image) {
    if (image.cacheKey() == image_.cacheKey()) {
        return;  // the same picture: nothing to paint again
    }
    image_ = image;
    update();
}

void ImageButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With text and icon emptied, the style draws only the button itself, so nothing shows beneath
    // the picture.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    if (image_.isNull()) {
        return;
    }
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QSize size = image_.deviceIndependentSize().toSize();
    // A picture larger than the contents gets a negative offset, so the clip trims opposite sides
    // about equally.
    const QPoint topLeft(contents.x() + (contents.width() - size.width()) / 2,
                         contents.y() + (contents.height() - size.height()) / 2);
    painter.setClipRect(contents);
    painter.drawPixmap(topLeft, image_);
}

}  // namespace sentrim::app
