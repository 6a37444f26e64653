// Painting the temperature history graph. The pixels are set one by one in an image of the
// frames' size: a few thousand stores per paint, where the painter's line primitives spend
// hundreds of instructions on every pixel of the grid and the curves.
#include "history_graph.h"

#include <QPoint>
#include <QSize>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace sentrim::app {
namespace {

// Pixels per degree on the curves: the single-precision number nearest 160/127, widened.
constexpr double kPixelsPerDegree = static_cast<double>(1.2598425149917603f);
// Pixels between the horizontal grid lines (10 degrees): 1600/127 in double precision.
constexpr double kGridRowSpacing = 12.598425196850393;

constexpr QRgb kPlotColour = qRgb(0, 0, 0);
constexpr QRgb kInnerFrameColour = qRgb(200, 200, 200);
constexpr QRgb kOuterFrameColour = qRgb(100, 100, 100);
constexpr QRgb kGridColour = qRgb(0, 128, 64);

constexpr std::array<QRgb, kGraphCurves> kCurveColours = {
    qRgb(255, 255, 0),    // processor
    qRgb(255, 0, 0),      // main board
    qRgb(0, 255, 255),    // disk 0
    qRgb(255, 0, 255),    // disk 1
    qRgb(255, 255, 255),  // disk 2
    qRgb(0, 255, 0),      // disk 3
};

// Sets pixels of the buffer by the view's coordinates; a pixel outside the frames is left out.
class GraphPixels {
  public:
    // `image` is a Format_RGB32 image of graphFrameRect()'s size.
    explicit GraphPixels(QImage& image)
        : bits_(image.bits()),
          bytesPerLine_(static_cast<std::size_t>(image.bytesPerLine())),
          size_(image.size()),
          origin_(graphFrameRect().topLeft()) {}

    void set(int x, int y, QRgb colour) {
        const int column = x - origin_.x();
        const int row = y - origin_.y();
        if (column < 0 || row < 0 || column >= size_.width() || row >= size_.height()) {
            return;
        }
        reinterpret_cast<QRgb*>(bits_ + static_cast<std::size_t>(row) * bytesPerLine_)[column] =
            colour;
    }

    // The pixels from `from` to `to`, both included, along a row or along a column.
    void row(int y, int fromX, int toX, QRgb colour) {
        for (int x = std::min(fromX, toX); x <= std::max(fromX, toX); ++x) {
            set(x, y, colour);
        }
    }
    void column(int x, int fromY, int toY, QRgb colour) {
        for (int y = std::min(fromY, toY); y <= std::max(fromY, toY); ++y) {
            set(x, y, colour);
        }
    }

    void outline(const QRect& rect, QRgb colour) {
        row(rect.top(), rect.left(), rect.right(), colour);
        row(rect.bottom(), rect.left(), rect.right(), colour);
        column(rect.left(), rect.top(), rect.bottom(), colour);
        column(rect.right(), rect.top(), rect.bottom(), colour);
    }

  private:
    uchar* bits_;
    std::size_t bytesPerLine_;
    QSize size_;
    QPoint origin_;
};

void drawGrid(GraphPixels& pixels, int gridPhase) {
    for (int row = 0; row < kGraphGridRows; ++row) {
        pixels.row(graphGridRowY(row), kPlotLeft, kPlotRight, kGridColour);
    }
    // The grid scrolls left with the samples; a line that would leave the plot is dropped.
    const int phase = ((gridPhase % kGraphGridSpacing) + kGraphGridSpacing) % kGraphGridSpacing;
    for (int k = 0; k <= kPlotRight - kPlotLeft; k += kGraphGridSpacing) {
        const int x = kPlotLeft + k - phase;
        if (x >= kPlotLeft) {
            pixels.column(x, kPlotTop, kPlotBottom, kGridColour);
        }
    }
}

// The step from (x, fromY) to (x + 1, toY): the rows of its first half, the middle one included,
// in column x, the rest in column x + 1, so that the curve stays connected.
void drawStep(GraphPixels& pixels, int x, int fromY, int toY, QRgb colour) {
    const int height = std::abs(toY - fromY);
    const int direction = toY >= fromY ? 1 : -1;
    for (int i = 0; i <= height; ++i) {
        pixels.set(2 * i <= height ? x : x + 1, fromY + direction * i, colour);
    }
    pixels.set(x + 1, toY, colour);  // the end point, also of a flat step
}

// One curve through the newest `count` samples of `history`, the newest at kPlotRight.
void drawCurve(GraphPixels& pixels, const std::vector<int8_t>& history, int count, QRgb colour) {
    if (count < 2) {
        return;
    }
    const std::size_t first = history.size() - static_cast<std::size_t>(count);
    int x = kPlotRight - (count - 1);
    int y = graphCurveY(history[first]);
    for (int i = 1; i < count; ++i, ++x) {
        const int nextY = graphCurveY(history[first + static_cast<std::size_t>(i)]);
        drawStep(pixels, x, y, nextY, colour);
        y = nextY;
    }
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

QRect graphFrameRect() {
    return {QPoint(kPlotLeft - 2, kPlotTop - 2), QPoint(kPlotRight + 2, kPlotBottom + 2)};
}

QColor graphCurveColour(int curve) {
    if (curve < 0 || curve >= kGraphCurves) {
        return QColor(Qt::black);
    }
    return QColor::fromRgb(kCurveColours[static_cast<std::size_t>(curve)]);
}

void paintHistoryGraph(QPainter& painter, const GraphSnapshot& snapshot,
                       const std::array<bool, kGraphCurves>& curveVisible, QImage& buffer) {
    const QRect frames = graphFrameRect();
    if (buffer.size() != frames.size() || buffer.format() != QImage::Format_RGB32) {
        buffer = QImage(frames.size(), QImage::Format_RGB32);
    }
    buffer.fill(kPlotColour);
    GraphPixels pixels(buffer);
    pixels.outline(frames.adjusted(1, 1, -1, -1), kInnerFrameColour);
    pixels.outline(frames, kOuterFrameColour);
    drawGrid(pixels, snapshot.gridPhase);

    const int sampleCount = std::clamp(snapshot.sampleCount, 0, kHistoryLength);
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        if (!curveVisible[static_cast<std::size_t>(curve)]) {
            continue;
        }
        const std::vector<int8_t>& history = snapshot.histories[static_cast<std::size_t>(curve)];
        const int count = std::min(sampleCount, static_cast<int>(history.size()));
        drawCurve(pixels, history, count, kCurveColours[static_cast<std::size_t>(curve)]);
    }
    painter.drawImage(frames.topLeft(), buffer);
}

}  // namespace sentrim::app
