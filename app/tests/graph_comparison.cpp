/*
 * Paints a reference picture of the history graph and lists where another picture departs from it.
 * Both pictures must cover the graph's frame rectangle, as pixels are read there without a bounds
 * check.
 */
#include "graph_comparison.h"

#include <QColor>
#include <QPainter>
#include <QRect>

#include "history_graph.h"

namespace sentrim::app {

QImage paintedGraph(const QSize& size, const GraphSnapshot& snapshot,
                    const std::array<bool, kGraphCurves>& visible) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QImage buffer;
    paintHistoryGraph(painter, snapshot, visible, buffer);
    return image;
}

std::vector<std::string> graphDifferences(const QImage& shown, const QImage& expected) {
    // Both loops test the size, so the scan ends at the tenth difference. Pixels outside the
    // frames are not compared, so whatever else a view shows there does not count.
    std::vector<std::string> found;
    const QRect frames = graphFrameRect();
    for (int y = frames.top(); y <= frames.bottom() && found.size() < 10; ++y) {
        for (int x = frames.left(); x <= frames.right() && found.size() < 10; ++x) {
            if (shown.pixel(x, y) != expected.pixel(x, y)) {
                found.push_back("(" + std::to_string(x) + "," + std::to_string(y) + ") " +
                                QColor(shown.pixel(x, y)).name().toStdString() + " for " +
                                QColor(expected.pixel(x, y)).name().toStdString());
            }
        }
    }
    return found;
}

}  // namespace sentrim::app
