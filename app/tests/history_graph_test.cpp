/*
 * Checks the history graph's scale, colours and painting against fixed pixel positions. Most tests
 * build a snapshot, paint it onto an image filled with a marker colour and then either compare the
 * image with one built pixel by pixel or look for the pixels of a curve's colour. The expected
 * coordinates are written out here for a view of 620 by 370 pixels, so a change to the graph's
 * geometry or scale has to be carried over to them.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "history_graph.h"

namespace {

using sentrim::app::graphCurveColour;
using sentrim::app::graphCurveY;
using sentrim::app::graphGridRowY;
using sentrim::app::GraphSnapshot;
using sentrim::app::kGraphCurves;
using sentrim::app::paintHistoryGraph;

using Visible = std::array<bool, kGraphCurves>;

// A colour that the graph never paints, so every pixel the graph leaves alone shows it.
const QRgb kUntouched = qRgb(10, 20, 30);
// The colours are compared exactly, so a blended or antialiased pixel counts as a difference.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kInnerFrame = qRgb(200, 200, 200);
const QRgb kOuterFrame = qRgb(100, 100, 100);
const QRgb kGrid = qRgb(0, 128, 64);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kGreen = qRgb(0, 255, 0);

// Rows for 0, 10, ... 120 degrees from the bottom up. They fit 340 - degrees * 160 / 127 with the
// fraction dropped: 20 degrees gives 314.8 and so row 314.
const int kGridRows[] = {340, 327, 314, 302, 289, 277, 264, 251, 239, 226, 214, 201, 188};

// The graph painted onto an image of the view's size.
QImage paint(const GraphSnapshot& snapshot, const Visible& visible) {
    QImage image(620, 370, QImage::Format_RGB32);
    image.fill(kUntouched);
    QPainter painter(&image);
    QImage buffer;
    paintHistoryGraph(painter, snapshot, visible, buffer);
    painter.end();
    return image;
}

// The graph without curves, built pixel by pixel: frames, black plot area, grid rows and the
// grid columns at `columns`.
QImage graphWithoutCurves(const std::vector<int>& columns) {
    QImage image(620, 370, QImage::Format_RGB32);
    image.fill(kUntouched);
    // The outer frame runs along the edge of x 68 to 302 and y 178 to 342, the inner one a pixel
    // further in. That leaves a plot of 231 by 161 pixels, x 70 to 300 and y 180 to 340.
    for (int y = 178; y <= 342; ++y) {
        for (int x = 68; x <= 302; ++x) {
            QRgb colour = kBlack;
            if (x == 68 || x == 302 || y == 178 || y == 342) {
                colour = kOuterFrame;
            } else if (x == 69 || x == 301 || y == 179 || y == 341) {
                colour = kInnerFrame;
            }
            image.setPixel(x, y, colour);
        }
    }
    // Rows and columns share one colour, so the order in which they cross does not matter. They
    // stay inside the plot and leave the frames whole.
    for (int y : kGridRows) {
        for (int x = 70; x <= 300; ++x) {
            image.setPixel(x, y, kGrid);
        }
    }
    for (int x : columns) {
        for (int y = 180; y <= 340; ++y) {
            image.setPixel(x, y, kGrid);
        }
    }
    return image;
}

// Grid columns stand ten pixels apart up to the plot's right edge: from 70 there are 24 of them,
// the last at 300; from 77 there are 23, the last at 297.
std::vector<int> gridColumnsFrom(int first) {
    std::vector<int> columns;
    for (int x = first; x <= 300; x += 10) {
        columns.push_back(x);
    }
    return columns;
}

// Where the two images differ, as "(x,y)" texts; empty when they are equal.
std::vector<std::string> differences(const QImage& actual, const QImage& expected) {
    std::vector<std::string> found;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // Ten entries are enough for a failure message; the scan covers the whole image, so
            // paint outside the frames is found too.
            if (actual.pixel(x, y) != expected.pixel(x, y) && found.size() < 10) {
                found.push_back("(" + std::to_string(x) + "," + std::to_string(y) + ")");
            }
        }
    }
    return found;
}

// Collects the pixels row by row from the top, each row from left to right. The first and last
// entries are therefore a curve's left and right ends only when the curve lies in a single row.
std::vector<QPoint> pixelsOf(const QImage& image, QRgb colour) {
    std::vector<QPoint> pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                pixels.emplace_back(x, y);
            }
        }
    }
    return pixels;
}

// A snapshot whose histories all hold `samples`.
GraphSnapshot snapshotOf(const std::vector<int8_t>& samples, int gridPhase = 0) {
    GraphSnapshot snapshot;
    for (auto& history : snapshot.histories) {
        history = samples;
    }
    // The count agrees with the histories here; tests that need a mismatch overwrite it
    // afterwards.
    snapshot.sampleCount = static_cast<int>(samples.size());
    snapshot.gridPhase = gridPhase;
    return snapshot;
}

// The position in the array is the curve's number: 0 is the processor, 1 the main board and 5 disk
// 3.
constexpr Visible kOnlyProcessor = {true, false, false, false, false, false};
constexpr Visible kAllCurves = {true, true, true, true, true, true};

// Pins the scale at both ends and in between: 0 lies on the plot's bottom row 340 and 127 on its
// top row 180. Negative samples are held at the bottom row instead of falling into the frame.
TEST(HistoryGraphScale, SampleHeights) {
    struct Case {
        int8_t sample;
        int y;
    };
    const Case cases[] = {{0, 340},   {1, 338},   {20, 314}, {50, 277},  {100, 214},
                          {126, 181}, {127, 180}, {-1, 340}, {-56, 340}, {-128, 340}};
    for (const Case& c : cases) {
        EXPECT_EQ(graphCurveY(c.sample), c.y) << int(c.sample);
    }
}

// Thirteen rows reach 120 degrees; a further one would stand for 130, more than the largest sample
// of 127.
TEST(HistoryGraphScale, GridRowsEveryTenDegrees) {
    for (int row = 0; row < 13; ++row) {
        EXPECT_EQ(graphGridRowY(row), kGridRows[row]) << row;
    }
}

TEST(HistoryGraphScale, CurveColours) {
    const QRgb expected[] = {kYellow, kRed, qRgb(0, 255, 255), qRgb(255, 0, 255), kWhite, kGreen};
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        EXPECT_EQ(graphCurveColour(curve).rgb(), expected[curve]) << curve;
    }
    // Curve numbers just outside 0 to 5 must give black instead of reading past the colours.
    EXPECT_EQ(graphCurveColour(-1).rgb(), kBlack);
    EXPECT_EQ(graphCurveColour(6).rgb(), kBlack);
}

// Empty histories leave only the background, although all curves are switched on.
TEST(HistoryGraphPaint, FramesPlotAreaAndGridPixelForPixel) {
    struct Case {
        int gridPhase;
        int firstColumn;
    };
    // A growing phase moves the columns to the left: phase 3 puts the one from 80 at 77, and phase
    // 9 puts it at 71. At phase 0 the first column is on the plot's left edge.
    for (const Case& c : {Case{0, 70}, Case{3, 77}, Case{9, 71}}) {
        SCOPED_TRACE(c.gridPhase);
        const QImage image = paint(snapshotOf({}, c.gridPhase), kAllCurves);
        EXPECT_EQ(differences(image, graphWithoutCurves(gridColumnsFrom(c.firstColumn))),
                  std::vector<std::string>{});
    }
}

// Names single pixels, so that a failure points at a corner or a line directly. It does not depend
// on the reference image built above.
TEST(HistoryGraphPaint, FrameCornersAndGridLines) {
    const QImage image = paint(snapshotOf({}, 3), kAllCurves);
    for (const QPoint corner :
         {QPoint(69, 179), QPoint(69, 341), QPoint(301, 341), QPoint(301, 179)}) {
        EXPECT_EQ(image.pixel(corner), kInnerFrame) << corner.x() << "," << corner.y();
    }
    for (const QPoint corner :
         {QPoint(68, 178), QPoint(68, 342), QPoint(302, 342), QPoint(302, 178)}) {
        EXPECT_EQ(image.pixel(corner), kOuterFrame) << corner.x() << "," << corner.y();
    }
    for (const QPoint outside :
         {QPoint(67, 177), QPoint(303, 343), QPoint(67, 250), QPoint(185, 343)}) {
        EXPECT_EQ(image.pixel(outside), kUntouched) << outside.x() << "," << outside.y();
    }
    // With phase 3 neither point lies on a grid line, so the plot's own black must show right up
    // to its edges.
    EXPECT_EQ(image.pixel(70, 180), kBlack);
    EXPECT_EQ(image.pixel(300, 250), kBlack);

    // With the grid scrolled by 3 the columns stand at 77, 87, ... 297 in every row.
    std::set<int> columns;
    for (const QPoint& pixel : pixelsOf(image, kGrid)) {
        // Row 250 lies just above the grid row at 251, so the grid pixels in it come from the
        // columns alone.
        if (pixel.y() == 250) {
            columns.insert(pixel.x());
        }
    }
    std::set<int> expected;
    for (int x = 77; x <= 297; x += 10) {
        expected.insert(x);
    }
    EXPECT_EQ(expected.size(), 23u);
    EXPECT_EQ(columns, expected);
    // Each grid row spans the plot from edge to edge.
    for (int y : kGridRows) {
        EXPECT_EQ(image.pixel(70, y), kGrid) << y;
        EXPECT_EQ(image.pixel(300, y), kGrid) << y;
    }
}

// Neighbouring values are joined by vertical strokes, which would add rows to a column. With three
// equal samples in a row those strokes fall on the outer two.
TEST(HistoryGraphPaint, EachSampleAtItsHeight) {
    // Every value three times, so the middle sample's column holds that sample alone.
    const std::vector<int8_t> values = {0, 1, 20, 50, 100, 127, -1, -128, 126};
    std::vector<int8_t> samples;
    for (int8_t value : values) {
        samples.insert(samples.end(), 3, value);
    }
    const QImage image = paint(snapshotOf(samples), kOnlyProcessor);

    const int n = static_cast<int>(samples.size());
    const int expectedY[] = {340, 338, 314, 277, 214, 180, 340, 340, 181};
    for (std::size_t v = 0; v < values.size(); ++v) {
        // The middle of each group of three. Of the 27 samples the newest is at x 300, so the
        // first group's middle, index 1, is at 300 - 25 = 275.
        const int index = static_cast<int>(v) * 3 + 1;
        const int x = 300 - (n - 1 - index);
        std::vector<int> yellowRows;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) == kYellow) {
                yellowRows.push_back(y);
            }
        }
        // The list has to hold one row exactly, so a missing pixel and an extra one both fail.
        EXPECT_EQ(yellowRows, std::vector<int>{expectedY[v]}) << "sample " << int(values[v]);
    }
}

// A curve ends at x 300 and takes one column per sample: two samples start at 299, and 231 fill
// the plot from 70. A single sample has nothing to be joined to and draws no curve.
TEST(HistoryGraphPaint, CurveSpansAsManyPixelsAsSamples) {
    struct Case {
        int samples;
        int firstX;  // 0: no curve at all
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 299}, Case{10, 291}, Case{231, 70}}) {
        SCOPED_TRACE(c.samples);
        // Parentheses make c.samples copies of 50; braces would mean a list of two values.
        const QImage image = paint(snapshotOf(std::vector<int8_t>(c.samples, 50)), kAllCurves);
        if (c.firstX == 0) {
            // Only the plot area, the frames and the grid.
            EXPECT_EQ(differences(image, graphWithoutCurves(gridColumnsFrom(70))),
                      std::vector<std::string>{});
            continue;
        }
        // All six curves lie on each other; the last one drawn, disk 3, shows.
        const std::vector<QPoint> curve = pixelsOf(image, kGreen);
        // A flat curve at 50 degrees lies on row 277, which is a grid row as well, so this also
        // shows that curves cover the grid. With one row only, front() and back() are its two
        // ends.
        ASSERT_EQ(curve.size(), static_cast<std::size_t>(300 - c.firstX + 1));
        EXPECT_EQ(curve.front(), QPoint(c.firstX, 277));
        EXPECT_EQ(curve.back(), QPoint(300, 277));
        // For 231 samples this pixel is at x 69, on the inner frame, which the curve must not
        // reach.
        EXPECT_NE(image.pixel(c.firstX - 1, 277), kGreen);
    }
}

// The last element is the newest sample. The six values take columns 295 to 300 and the step lies
// between 297 and 298, so the end columns checked here hold one height each.
TEST(HistoryGraphPaint, NewestSampleAtTheRightEdge) {
    const QImage image = paint(snapshotOf({10, 10, 10, 90, 90, 90}), kOnlyProcessor);
    EXPECT_EQ(image.pixel(300, graphCurveY(90)), kYellow);
    EXPECT_EQ(image.pixel(295, graphCurveY(10)), kYellow);
    EXPECT_NE(image.pixel(300, graphCurveY(10)), kYellow);
    EXPECT_NE(image.pixel(295, graphCurveY(90)), kYellow);
}

TEST(HistoryGraphPaint, AStepIsSplitAtHalfItsHeightBetweenTheTwoColumns) {
    struct Case {
        int8_t from;
        int8_t to;
        std::pair<int, int> column299;  // rows, both included
        std::pair<int, int> column300;
    };
    // An odd row in the middle goes to the older sample's column. From 0 to 127 the curve covers
    // rows 340 to 180, 161 in all: column 299 takes 81 of them, down to and including 260, and
    // column 300 the other 80.
    const Case cases[] = {
        {0, 127, {260, 340}, {180, 259}},  // 160 rows up: the middle row stays left
        {127, 0, {180, 260}, {261, 340}},  // and down
        {0, 1, {339, 340}, {338, 338}},    // two rows: y 340 to 338
        {20, 21, {314, 314}, {313, 313}},  // one row: y 314 to 313
        {50, 50, {277, 277}, {277, 277}},  // flat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        const QImage image = paint(snapshotOf({c.from, c.to}), kOnlyProcessor);
        std::map<int, std::pair<int, int>> rows;  // column -> first and last yellow row
        std::size_t count = 0;
        for (const QPoint& pixel : pixelsOf(image, kYellow)) {
            // A column seen for the first time starts with this row as both ends; for a known one
            // try_emplace changes nothing, and the two lines below widen its range.
            auto [entry, added] = rows.try_emplace(pixel.x(), pixel.y(), pixel.y());
            entry->second.first = std::min(entry->second.first, pixel.y());
            entry->second.second = std::max(entry->second.second, pixel.y());
            ++count;
        }
        const std::map<int, std::pair<int, int>> expected = {{299, c.column299},
                                                             {300, c.column300}};
        EXPECT_EQ(rows, expected);
        // Each column's rows are contiguous: the pixels found fill exactly those ranges.
        EXPECT_EQ(count, static_cast<std::size_t>(c.column299.second - c.column299.first + 1 +
                                                  c.column300.second - c.column300.first + 1));
    }
}

// The buffer is kept by the caller between paints. It starts with a wrong size and format, so the
// first pass has to replace it, and the second finds one that fits; both must give the same
// picture as a fresh buffer.
TEST(HistoryGraphPaint, AKeptBufferIsReusedAndAWrongOneReplaced) {
    const GraphSnapshot snapshot = snapshotOf({10, 60, 20}, 4);
    const QImage expected = paint(snapshot, kAllCurves);
    QImage buffer(5, 5, QImage::Format_Mono);
    // The counter hides the paint() helper inside the loop. That helper uses a new buffer for each
    // call, so the steps are written out here with the kept one.
    for (int paint = 0; paint < 2; ++paint) {
        SCOPED_TRACE(paint);
        QImage image(620, 370, QImage::Format_RGB32);
        image.fill(kUntouched);
        QPainter painter(&image);
        paintHistoryGraph(painter, snapshot, kAllCurves, buffer);
        painter.end();
        EXPECT_EQ(buffer.size(), sentrim::app::graphFrameRect().size());
        EXPECT_EQ(differences(image, expected), std::vector<std::string>{});
    }
    // A paint with other content starts from a clean plot, not from the last picture.
    QImage image(620, 370, QImage::Format_RGB32);
    QPainter painter(&image);
    paintHistoryGraph(painter, snapshotOf({}), kAllCurves, buffer);
    painter.end();
    EXPECT_TRUE(pixelsOf(image, kGreen).empty());
}

// Five curves share the line at 35 degrees, where the visible one with the highest number must
// show: green for disk 3, and white from curve 4 once disk 3 is hidden.
TEST(HistoryGraphPaint, OnlyVisibleCurvesInOrderLaterOnTop) {
    GraphSnapshot snapshot = snapshotOf(std::vector<int8_t>(5, 35));
    snapshot.histories[1] = std::vector<int8_t>(5, 65);  // main board apart from the rest

    struct Case {
        const char* name;
        Visible visible;
        QRgb at35;  // colour on the shared line at 35 degrees (clear of the grid)
        QRgb at65;  // colour on the main board's line
    };
    const QRgb nothing = kBlack;
    const Case cases[] = {
        {"all", kAllCurves, kGreen, kRed},
        {"disk 3 hidden", {true, true, true, true, true, false}, kWhite, kRed},
        {"processor only", kOnlyProcessor, kYellow, nothing},
        {"main board only", {false, true, false, false, false, false}, nothing, kRed},
        {"none", {false, false, false, false, false, false}, nothing, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = paint(snapshot, c.visible);
        // Column 298 is the middle of the five samples. It is clear of the grid columns at 290 and
        // 300, and rows 295 and 258 are clear of the grid rows, so a hidden curve leaves black
        // there.
        EXPECT_EQ(image.pixel(298, graphCurveY(35)), c.at35);
        EXPECT_EQ(image.pixel(298, graphCurveY(65)), c.at65);
        // The processor's line could lie unseen under a later curve at the checked point, so its
        // colour is looked for in the whole image.
        if (!c.visible[0]) {
            EXPECT_TRUE(pixelsOf(image, kYellow).empty());
        }
    }
}

// The count and the lengths of the histories may disagree in both directions. Each curve must then
// use the samples it has, with its newest at x 300, and must not read or paint beyond them.
TEST(HistoryGraphPaint, HistoryLengthsOtherThanTheCountStayInsideThePlot) {
    GraphSnapshot snapshot = snapshotOf(std::vector<int8_t>(231, 20));
    snapshot.histories[0] = {40, 40, 40};     // shorter: drawn with what it holds
    snapshot.histories[5] = {100, 100, 127};  // shorter still, ends at the top
    snapshot.sampleCount = 500;               // more than a history can hold
    const QImage image = paint(snapshot, {true, false, false, false, false, true});

    const std::vector<QPoint> processor = pixelsOf(image, kYellow);
    // Three equal samples make exactly three pixels, at x 298 to 300, although the count says 500.
    ASSERT_EQ(processor.size(), 3u);
    EXPECT_EQ(processor.front(), QPoint(298, graphCurveY(40)));
    // Row 180 is the plot's top row, directly under the inner frame, and is reached by the sample
    // of 127.
    EXPECT_EQ(image.pixel(300, 180), kGreen);
    EXPECT_EQ(image.pixel(298, graphCurveY(100)), kGreen);

    // A snapshot that holds more samples than it counts shows the newest ones.
    GraphSnapshot longer = snapshotOf({90, 90, 90, 10, 10});
    // With a count of 2 only the last two values are drawn, both 10. Taking the oldest two instead
    // would put the line at 90 degrees.
    longer.sampleCount = 2;
    const std::vector<QPoint> newest = pixelsOf(paint(longer, kOnlyProcessor), kYellow);
    EXPECT_EQ(newest, (std::vector<QPoint>{{299, graphCurveY(10)}, {300, graphCurveY(10)}}));
}

// The pen, brush and render hint are set to values other than a new painter's defaults, so
// resetting the painter to its defaults would fail as surely as leaving the graph's own settings
// behind.
TEST(HistoryGraphPaint, LeavesThePainterAsItWas) {
    QImage image(620, 370, QImage::Format_RGB32);
    QPainter painter(&image);
    const QPen pen(QColor(1, 2, 3), 5);
    painter.setPen(pen);
    painter.setBrush(QColor(4, 5, 6));
    painter.setRenderHint(QPainter::Antialiasing, true);
    QImage buffer;
    paintHistoryGraph(painter, snapshotOf({1, 2, 3}), kAllCurves, buffer);
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.brush().color(), QColor(4, 5, 6));
    EXPECT_TRUE(painter.testRenderHint(QPainter::Antialiasing));
}

}  // namespace
