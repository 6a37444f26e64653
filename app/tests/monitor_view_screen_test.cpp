// The monitor's graph on a real X server: the view is shown through Qt's xcb platform on a
// private Xvfb display (24-bit TrueColor) against a steady simulated board, and its window is
// captured from the server. The frames, the grid, the plot and all six curve colours must come
// out exactly as the graph paints them. Skipped only when Xvfb is not installed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "boardsim_process.h"
#include "cmonitor_view.h"
#include "graph_comparison.h"
#include "history_graph.h"
#include "image_button.h"
#include "xvfb_display.h"

namespace sentrim::app {
namespace {

constexpr int kHangGuardMs = 20000;
bool xvfbInstalled = false;

using Visible = std::array<bool, kGraphCurves>;

// What the X server shows of the window now.
QImage captured(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

TEST(MonitorViewOnXvfb, TheWindowShowsTheGraphsColoursExactly) {
    if (!xvfbInstalled) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_EQ(QGuiApplication::primaryScreen()->depth(), 24);
    testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());

    QObject actionOwner;
    std::array<QAction*, 4> actions{};
    for (QAction*& action : actions) {
        action = new QAction(&actionOwner);
        action->setCheckable(true);
    }
    CMonitorView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy cycles(&view, &CMonitorView::cycleCompleted);
    view.initialUpdate(actions);
    ASSERT_TRUE(cycles.wait(kHangGuardMs));
    view.onSamplingCommand(3);  // one more cycle at once, then none for 300 seconds
    while (cycles.count() < 2) {
        ASSERT_TRUE(cycles.wait(kHangGuardMs));
    }
    // The worker's end: its last cycle has run to the end, the grid's phase included.
    QSignalSpy ended(&view, &CMonitorView::workerEnded);
    view.setStopEvent();
    ASSERT_TRUE(ended.wait(kHangGuardMs));

    // The second cycle's repaint, as the server shows it: it paints before the grid moves on.
    GraphSnapshot repainted = view.graphSnapshot();
    ASSERT_EQ(repainted.sampleCount, 2);
    repainted.gridPhase = (repainted.gridPhase + kGraphGridSpacing - 1) % kGraphGridSpacing;
    const Visible processorBoardAndTwoDisks = {true, true, true, true, false, false};
    QImage shown = captured(view);
    EXPECT_EQ(
        graphDifferences(shown, paintedGraph(view.size(), repainted, processorBoardAndTwoDisks)),
        std::vector<std::string>{});
    struct Pixel {
        const char* what;
        QPoint at;
        QRgb colour;
    };
    const Pixel pixels[] = {
        {"outer frame", {68, 260}, qRgb(100, 100, 100)},
        {"inner frame", {301, 179}, qRgb(200, 200, 200)},
        {"grid row", {150, graphGridRowY(6)}, qRgb(0, 128, 64)},
        {"plot", {200, 250}, qRgb(0, 0, 0)},
        {"processor", {299, graphCurveY(40)}, qRgb(255, 255, 0)},
        {"main board", {299, graphCurveY(32)}, qRgb(255, 0, 0)},
        {"disk 0", {299, graphCurveY(35)}, qRgb(0, 255, 255)},
        {"disk 1", {299, graphCurveY(38)}, qRgb(255, 0, 255)},
    };
    for (const Pixel& pixel : pixels) {
        EXPECT_EQ(QColor(shown.pixel(pixel.at)).name().toStdString(),
                  QColor(pixel.colour).name().toStdString())
            << pixel.what;
    }

    // Disks 2 and 3 (not present: flat on 0 degrees) switched on one after the other; each
    // click repaints at once, with the grid where it stands now.
    const Visible withDisk2 = {true, true, true, true, true, false};
    const Visible withDisk3 = {true, true, true, true, true, true};
    struct Click {
        int toggle;
        Visible visible;
        QRgb bottomRow;
    };
    for (const Click& click :
         {Click{1028, withDisk2, qRgb(255, 255, 255)}, Click{1029, withDisk3, qRgb(0, 255, 0)}}) {
        SCOPED_TRACE(click.toggle);
        view.findChild<ImageButton*>(QString::number(click.toggle))->click();
        shown = captured(view);
        EXPECT_EQ(
            graphDifferences(shown, paintedGraph(view.size(), view.graphSnapshot(), click.visible)),
            std::vector<std::string>{});
        EXPECT_EQ(QColor(shown.pixel(299, 340)).name().toStdString(),
                  QColor(click.bottomRow).name().toStdString());
    }
}

}  // namespace
}  // namespace sentrim::app

// Starts the private display before the application connects to it. Listing the tests starts
// nothing.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    sentrim::testing::XvfbDisplay display;
    const sentrim::testing::XvfbForTests started = sentrim::testing::startXvfbForTests(display);
    if (started == sentrim::testing::XvfbForTests::kFailed) {
        return 1;
    }
    sentrim::app::xvfbInstalled = started == sentrim::testing::XvfbForTests::kStarted;
    qputenv("QT_QPA_PLATFORM", sentrim::app::xvfbInstalled ? "xcb" : "offscreen");
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
