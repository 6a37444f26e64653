// The program icon: a thermometer and a pulse line on a dark rounded square. It is drawn in a
// 64-unit square and scaled to each size; the small sizes get bolder strokes so that they stay
// readable.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>

#include "panel_images.h"

namespace sentrim::app {
namespace {

constexpr double kDesignSize = 64.0;
// Each size is drawn afresh from the design instead of being scaled from one picture, which lets
// iconImage() choose the stroke by size.
constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

const QColor kBackgroundTop(38, 70, 110);
const QColor kBackgroundBottom(16, 34, 56);
const QColor kGlass(236, 240, 244);
const QColor kMercury(222, 38, 38);
const QColor kPulse(70, 220, 130);

void drawBackground(QPainter& painter) {
    // The gradient runs from y 2 to y 62, the top and bottom edges of the square below, so both
    // end colours are reached.
    QLinearGradient fill(0, 2, 0, 62);
    fill.setColorAt(0.0, kBackgroundTop);
    fill.setColorAt(1.0, kBackgroundBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
}

void drawThermometer(QPainter& painter) {
    QPainterPath glass;
    // The radius of 7 is half the tube's width of 14, which makes its ends half circles.
    glass.addRoundedRect(QRectF(13, 7, 14, 40), 7, 7);
    glass.addEllipse(QPointF(20, 47), 10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGlass);
    // Tube and bulb overlap, and a path's default odd-even fill would leave a hole there;
    // simplified() merges them into one outline.
    painter.drawPath(glass.simplified());

    painter.setBrush(kMercury);
    // The column ends at y 48, inside the mercury disc (y 40.5 to 53.5), so the two join without a
    // gap.
    painter.drawRoundedRect(QRectF(17, 20, 6, 28), 3, 3);
    painter.drawEllipse(QPointF(20, 47), 6.5, 6.5);
}

void drawPulse(QPainter& painter, double strokeWidth) {
    const QPointF line[] = {{31, 36}, {37, 36}, {41, 24}, {46, 48}, {51, 16}, {55, 36}, {59, 36}};
    QPen pen(kPulse, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line, static_cast<int>(std::size(line)));
}

QPixmap iconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the painter works in design units: at 16 pixels the factor is 0.25, so a stroke
    // of 6 units comes out 1.5 pixels wide, where 3.5 units would give less than one.
    painter.scale(size / kDesignSize, size / kDesignSize);
    drawBackground(painter);
    drawThermometer(painter);
    drawPulse(painter, size < 32 ? 6.0 : 3.5);
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace

QIcon programIcon() {
    QIcon icon;
    for (int size : kIconSizes) {
        icon.addPixmap(iconImage(size));
    }
    return icon;
}

}  // namespace sentrim::app
