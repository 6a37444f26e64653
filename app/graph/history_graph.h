// The temperature history graph of the sensor panel: a black plot area with two frames, a grid
// that scrolls with the samples and one curve per temperature, drawn in the view's client pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <array>
#include <cstdint>

#include "graph_snapshot.h"

namespace sentrim::app {

// The plot area, inclusive: the newest sample stands at kPlotRight, 0 degrees at kPlotBottom and
// 127 degrees at kPlotTop.
inline constexpr int kPlotLeft = 70;
inline constexpr int kPlotRight = 300;
inline constexpr int kPlotTop = 180;
inline constexpr int kPlotBottom = 340;
// Horizontal grid lines, one per 10 degrees from 0 to 120.
inline constexpr int kGraphGridRows = 13;
// Vertical grid lines stand every this many samples.
inline constexpr int kGraphGridSpacing = 10;

// The outer frame's rectangle: the plot area with its two 1-pixel frames. The graph paints
// every pixel of it and none outside.
QRect graphFrameRect();

// Draws the plot area, its frames, the grid and the curves whose flag in `curveVisible` is set,
// in curve order (later curves on top), at the view's pixels of the painter's coordinates. Draws
// no curve when the snapshot holds fewer than two samples. A history shorter than `sampleCount`
// is drawn with the samples it has. Every line is 1 pixel wide and includes both end points; a
// curve's step from one sample to the next is split at half its height between the two columns.
//
// The pixels are set directly in `buffer` (made the size of graphFrameRect() when it is not),
// which is then drawn in one piece: a caller that keeps the buffer between paints allocates
// nothing. The painter's state is left as it was.
void paintHistoryGraph(QPainter& painter, const GraphSnapshot& snapshot,
                       const std::array<bool, kGraphCurves>& curveVisible, QImage& buffer);

// The y of a sample: 340 for a negative sample, else (340 - s * 1.2598425149917603) truncated
// towards zero, the factor being the single-precision 160/127: 1 degree lies on y 338, 127 on 180.
int graphCurveY(int8_t sample);

// The y of horizontal grid line `row` (0 for 0 degrees to 12 for 120 degrees):
// (340 - row * 12.598425196850393) truncated towards zero, the spacing being 1600/127: 340, 327,
// 314, ... 188.
int graphGridRowY(int row);

// The colour of curve `curve` in drawing order: processor yellow, main board red, disk 0 cyan,
// disk 1 magenta, disk 2 white, disk 3 green. Black for any other number.
QColor graphCurveColour(int curve);

}  // namespace sentrim::app
