// The legend images and the lamps of the sensor panel.
#include "panel_images.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <array>

#include "history_graph.h"

namespace sentrim::app {
namespace {

// The legend image of each curve, in the graph's curve order.
constexpr std::array<int, kGraphCurves> kCurveLegendImages = {
    kImageProcessorCurve, kImageMainBoardCurve, kImageDisk0Curve,
    kImageDisk1Curve,     kImageDisk2Curve,     kImageDisk3Curve,
};

constexpr int kLegendWidth = 48;
constexpr int kLegendOffWidth = 96;
constexpr int kLegendHeight = 24;
constexpr int kLegendLineTop = 11;  // the line fills rows 11 and 12, the middle of 24 rows
constexpr int kLegendLineThickness = 2;
constexpr int kLampSize = 16;

QPixmap legendImage(int width, const QColor& lineColour, bool withLine) {
    QImage image(width, kLegendHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (withLine) {
        for (int y = kLegendLineTop; y < kLegendLineTop + kLegendLineThickness; ++y) {
            for (int x = 0; x < width; ++x) {
                image.setPixelColor(x, y, lineColour);
            }
        }
    }
    return QPixmap::fromImage(image);
}

// A round lamp of colour `base`: lighter towards a highlight at the upper left, with a darker
// rim, transparent outside the circle.
QPixmap lampImage(const QColor& base) {
    QImage image(kLampSize, kLampSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shade(QPointF(kLampSize * 0.4, kLampSize * 0.4), kLampSize * 0.6,
                          QPointF(kLampSize * 0.35, kLampSize * 0.35));
    shade.setColorAt(0.0, base.lighter(170));
    shade.setColorAt(0.5, base);
    shade.setColorAt(1.0, base.darker(140));
    painter.setBrush(shade);
    painter.setPen(QPen(base.darker(220), 1.0));
    painter.drawEllipse(QRectF(0.5, 0.5, kLampSize - 1.0, kLampSize - 1.0));
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace

int curveLegendImage(int curve) {
    if (curve < 0 || curve >= kGraphCurves) {
        return kImageCurveOff;
    }
    return kCurveLegendImages[static_cast<std::size_t>(curve)];
}

QPixmap panelImage(int resource) {
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        if (kCurveLegendImages[static_cast<std::size_t>(curve)] == resource) {
            return legendImage(kLegendWidth, graphCurveColour(curve), true);
        }
    }
    switch (resource) {
        case kImageCurveOff:
            return legendImage(kLegendOffWidth, QColor(Qt::black), false);
        case kImageLampHot:
            return lampImage(QColor(230, 20, 20));
        case kImageLampNormal:
            return lampImage(QColor(150, 150, 150));
        default:
            return QPixmap();
    }
}

}  // namespace sentrim::app
