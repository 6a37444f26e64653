// Painting the temperature history graph. Everything is drawn aliased with a 1-pixel cosmetic
// pen, so that each line covers exactly the pixels between its integer end points, both included.
#include "history_graph.h"

#include <QPen>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <vector>

namespace sentrim::app {
namespace {

// Pixels per degree on the curves: the single-precision number nearest 160/127, widened.
constexpr double kPixelsPerDegree = static_cast<double>(1.2598425149917603f);
// Pixels between the horizontal grid lines (10 degrees): 1600/127 in double precision.
constexpr double kGridRowSpacing = 12.598425196850393;

const QColor kInnerFrameColour(200, 200, 200);
const QColor kOuterFrameColour(100, 100, 100);
const QColor kGridColour(0, 128, 64);

constexpr std::array<QRgb, kGraphCurves> kCurveColours = {
    qRgb(255, 255, 0),    // processor
    qRgb(255, 0, 0),      // main board
    qRgb(0, 255, 255),    // disk 0
    qRgb(255, 0, 255),    // disk 1
    qRgb(255, 255, 255),  // disk 2
    qRgb(0, 255, 0),      // disk 3
};

void usePen(QPainter& painter, const QColor& colour) {
    QPen pen(colour);
    pen.setWidth(1);
    pen.setCosmetic(true);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::SquareCap);  // includes the end pixel of every line
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
}

// A 1-pixel outline through the four corners, both corners included.
void drawFrame(QPainter& painter, const QColor& colour, int left, int top, int right, int bottom) {
    usePen(painter, colour);
    const QPoint corners[] = {
        {left, top}, {left, bottom}, {right, bottom}, {right, top}, {left, top}};
    painter.drawPolyline(corners, static_cast<int>(std::size(corners)));
}

void drawGrid(QPainter& painter, int gridPhase) {
    usePen(painter, kGridColour);
    for (int row = 0; row < kGraphGridRows; ++row) {
        const int y = graphGridRowY(row);
        painter.drawLine(kPlotLeft, y, kPlotRight, y);
    }
    // The grid scrolls left with the samples; a line that would leave the plot is dropped.
    const int phase = ((gridPhase % kGraphGridSpacing) + kGraphGridSpacing) % kGraphGridSpacing;
    for (int k = 0; k <= kPlotRight - kPlotLeft; k += kGraphGridSpacing) {
        const int x = kPlotLeft + k - phase;
        if (x >= kPlotLeft) {
            painter.drawLine(x, kPlotTop, x, kPlotBottom);
        }
    }
}

// One curve through the newest `count` samples of `history`, the newest at kPlotRight.
void drawCurve(QPainter& painter, const std::vector<int8_t>& history, int count, int curve) {
    if (count < 2) {
        return;
    }
    std::vector<QPoint> points;
    points.reserve(static_cast<std::size_t>(count));
    const std::size_t first = history.size() - static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i) {
        const int age = count - 1 - i;
        points.emplace_back(kPlotRight - age,
                            graphCurveY(history[first + static_cast<std::size_t>(i)]));
    }
    usePen(painter, graphCurveColour(curve));
    painter.drawPolyline(points.data(), count);
}

}  // namespace

int graphCurveY(int8_t sample) {
    if (sample < 0) {
        return kPlotBottom;
    }
    // The whole height is truncated, so a fraction of a pixel moves the point down.
    return static_cast<int>(kPlotBottom - sample * kPixelsPerDegree);
}

int graphGridRowY(int row) {
    return static_cast<int>(kPlotBottom - row * kGridRowSpacing);
}

QColor graphCurveColour(int curve) {
    if (curve < 0 || curve >= kGraphCurves) {
        return QColor(Qt::black);
    }
    return QColor::fromRgb(kCurveColours[static_cast<std::size_t>(curve)]);
}

void paintHistoryGraph(QPainter& painter, const GraphSnapshot& snapshot,
                       const std::array<bool, kGraphCurves>& curveVisible) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);

    painter.fillRect(QRect(QPoint(kPlotLeft, kPlotTop), QPoint(kPlotRight, kPlotBottom)),
                     Qt::black);
    drawFrame(painter, kInnerFrameColour, kPlotLeft - 1, kPlotTop - 1, kPlotRight + 1,
              kPlotBottom + 1);
    drawFrame(painter, kOuterFrameColour, kPlotLeft - 2, kPlotTop - 2, kPlotRight + 2,
              kPlotBottom + 2);
    drawGrid(painter, snapshot.gridPhase);

    const int sampleCount = std::clamp(snapshot.sampleCount, 0, kHistoryLength);
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        if (!curveVisible[static_cast<std::size_t>(curve)]) {
            continue;
        }
        const std::vector<int8_t>& history = snapshot.histories[static_cast<std::size_t>(curve)];
        const int count = std::min(sampleCount, static_cast<int>(history.size()));
        drawCurve(painter, history, count, curve);
    }
    painter.restore();
}

}  // namespace sentrim::app
