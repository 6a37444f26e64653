// The form view against a steady simulated board: the boxes after the first cycle, failed
// readings, the disk toggles and buttons, the lamp and its flag reset sequence, the log key and
// the log file, the sampling-interval commands, the graph in the view with its exact colours, what
// a cycle repaints, and the worker's end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim_process.h"
#include "cmonitor_view.h"
#include "graph_comparison.h"
#include "history_graph.h"
#include "history_graph_widget.h"
#include "image_button.h"
#include "kbio_api.h"
#include "panel_form_layout.h"
#include "panel_images.h"

namespace sentrim::app {
namespace {

// A bound for waits that end at once when the view works; only a hang reaches it.
constexpr int kHangGuardMs = 20000;

// Makes a fresh temporary directory the current one, and undoes both at the end.
class TemporaryWorkingDirectory {
  public:
    TemporaryWorkingDirectory() : previous_(std::filesystem::current_path()) {
        if (!path().empty()) {
            std::filesystem::current_path(path());
        }
    }
    ~TemporaryWorkingDirectory() { std::filesystem::current_path(previous_); }
    std::filesystem::path path() const { return directory_.path(); }

  private:
    std::filesystem::path previous_;
    testing::TemporaryDirectory directory_{"monitor-view"};
};

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

uint32_t wordAt(const std::vector<uint8_t>& input, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && offset + i < input.size(); ++i) {
        value |= static_cast<uint32_t>(input[offset + i]) << (8 * i);
    }
    return value;
}

// The port requests of a request log, as "write byte 72=85", "read word 1038" and so on.
std::vector<std::string> portAccesses(const std::vector<sentrim::board::LoggedRequest>& log) {
    const std::map<uint32_t, std::string> kinds = {
        {IOCTL_KBIO_READ_PORT_BYTE, "read byte"},   {IOCTL_KBIO_READ_PORT_WORD, "read word"},
        {IOCTL_KBIO_READ_PORT_DWORD, "read dword"}, {IOCTL_KBIO_WRITE_PORT_BYTE, "write byte"},
        {IOCTL_KBIO_WRITE_PORT_WORD, "write word"}, {IOCTL_KBIO_WRITE_PORT_DWORD, "write dword"},
    };
    std::vector<std::string> accesses;
    for (const auto& entry : log) {
        const auto kind = kinds.find(entry.code);
        if (kind == kinds.end()) {
            continue;
        }
        char text[64];
        if (kind->second.starts_with("write")) {
            std::snprintf(text, sizeof text, "%s %x=%x", kind->second.c_str(),
                          wordAt(entry.input, 0), wordAt(entry.input, 4));
        } else {
            std::snprintf(text, sizeof text, "%s %x", kind->second.c_str(), wordAt(entry.input, 0));
        }
        accesses.emplace_back(text);
    }
    return accesses;
}

// The view as it paints itself, in full colour depth.
QImage rendered(QWidget& view) {
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    view.render(&image);
    return image;
}

// What the shown view has put on the screen so far: its window's backing store, without
// painting anything anew.
QImage onScreen(QWidget& view) {
    return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The graph as its painting function draws it for the view's histories and toggles now.
QImage expectedGraph(const CMonitorView& view, const std::array<bool, kGraphCurves>& visible) {
    return paintedGraph(view.size(), view.graphSnapshot(), visible);
}

// Counts the paint events that the watched widgets receive.
class PaintCounter : public QObject {
  public:
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        counts_[widget] = 0;
    }
    int count(QWidget* widget) const { return counts_.at(widget); }
    void reset() {
        for (auto& entry : counts_) {
            entry.second = 0;
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++counts_[static_cast<QWidget*>(watched)];
        }
        return false;
    }

  private:
    std::map<QWidget*, int> counts_;
};

bool sameImage(const QPixmap& shown, int resource) {
    return !shown.isNull() && shown.toImage() == panelImage(resource).toImage();
}

class MonitorViewOnBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.start());
        control_ = sim_.control();
        ASSERT_TRUE(control_->connected());
        for (int position = 0; position < 4; ++position) {
            actions_[position] = new QAction(&actionOwner_);
            actions_[position]->setCheckable(true);
        }
        view_ = std::make_unique<CMonitorView>();
        view_->setMessagePrompt([this](const MessageRequest& request) {
            prompts_.push_back(request);
            if (answers_.empty()) {
                return QMessageBox::Cancel;
            }
            const QMessageBox::StandardButton answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
        QObject::connect(view_.get(), &CMonitorView::cycleCompleted, [this] { ++cycles_; });
    }

    void command(const std::string& line) {
        ASSERT_TRUE(control_->command(line).has_value()) << line << ": " << control_->error();
    }

    void startView() { view_->initialUpdate(actions_); }

    // Dispatches events until `count` cycles have completed since the start.
    bool waitForCycles(int count) {
        QSignalSpy spy(view_.get(), &CMonitorView::cycleCompleted);
        while (cycles_ < count) {
            if (!spy.wait(kHangGuardMs)) {
                return false;
            }
        }
        return true;
    }

    // Runs one more cycle at once, through the 300-second command so that none follows.
    bool runOneMoreCycle() {
        const int target = cycles_ + 1;
        view_->onSamplingCommand(3);
        return waitForCycles(target);
    }

    // Ends the worker and waits until it has: its last cycle has run to the end, the grid's
    // phase included, so the histories stay as they are from now on.
    bool endWorker() {
        QSignalSpy ended(view_.get(), &CMonitorView::workerEnded);
        view_->setStopEvent();
        return ended.wait(kHangGuardMs);
    }

    std::vector<std::string> takePortAccesses() {
        const auto log = control_->requestLog();
        EXPECT_TRUE(log.has_value()) << control_->error();
        control_->clearLog();
        return portAccesses(log.value_or(std::vector<sentrim::board::LoggedRequest>{}));
    }

    QString box(int number) const {
        auto* edit = view_->findChild<QLineEdit*>(QString::number(number));
        return edit != nullptr ? edit->text() : QString("<missing %1>").arg(number);
    }
    template <typename Widget>
    Widget* control(int number) const {
        return view_->findChild<Widget*>(QString::number(number));
    }

    testing::BoardsimProcess sim_;
    std::unique_ptr<sentrim::board::ControlClient> control_;
    QObject actionOwner_;
    std::array<QAction*, 4> actions_{};
    std::vector<MessageRequest> prompts_;
    std::deque<QMessageBox::StandardButton> answers_;
    int cycles_ = 0;
    std::unique_ptr<CMonitorView> view_;
};

TEST_F(MonitorViewOnBoard, FirstCycleFillsTheBoxesWithTheBoardsReadings) {
    startView();
    // Until the first cycle's updates are dispatched, only the disk boxes show anything.
    for (const int number : {1001, 1002, 1004, 1005, 1008, 1009, 1031, 1036, 1037, 1038}) {
        EXPECT_EQ(box(number), "") << number;
    }
    for (const int number : {1022, 1023, 1026, 1027}) {
        EXPECT_EQ(box(number), "---") << number;
    }
    EXPECT_EQ(view_->workerState(), CMonitorView::WorkerState::kRunning);

    ASSERT_TRUE(waitForCycles(1));
    const std::map<int, QString> expected = {
        {1001, "40"},   {1002, "32"},    {1031, "40"},     {1036, "32"},   {1004, "3000"},
        {1005, "2500"}, {1009, "12.00"}, {1010, "-12.02"}, {1008, "5.00"}, {1011, "3.30"},
        {1014, "1.50"}, {1015, "3.30"},  {1016, "3.00"},   {1022, "35"},   {1023, "38"},
        {1037, "35"},   {1038, "38"},    {1026, "---"},    {1027, "---"},  {1039, ""},
        {1040, ""},     {1006, ""},      {1012, ""},       {1013, ""},
    };
    for (const auto& [number, text] : expected) {
        EXPECT_EQ(box(number), text) << number;
    }
    EXPECT_EQ(view_->processorText(), "40");
    EXPECT_EQ(view_->mainBoardText(), "32");
    EXPECT_TRUE(sameImage(control<ImageButton>(kLampControl)->image(), kImageLampNormal));
}

TEST_F(MonitorViewOnBoard, RefusedReadingsShowDashes) {
    command("sensor refuse thermal 1 on");
    command("sensor refuse fan 0 on");
    command("sensor refuse volt 1 on");
    command("disk attributes 1");  // an empty table: no temperature attribute
    startView();
    ASSERT_TRUE(waitForCycles(1));
    const std::map<int, QString> expected = {
        {1001, "---"}, {1031, ""},   {1004, "---"},  {1009, "---"},    {1023, "---"}, {1038, ""},
        {1002, "32"},  {1036, "32"}, {1005, "2500"}, {1010, "-12.02"}, {1022, "35"},
    };
    for (const auto& [number, text] : expected) {
        EXPECT_EQ(box(number), text) << number;
    }
    EXPECT_EQ(view_->processorText(), "---");
}

TEST_F(MonitorViewOnBoard, TwoDisksGetTheirTogglesAndButtons) {
    command("disk remove 0");
    command("disk remove 1");
    command("disk add 0 SIMDISK-ZERO");
    command("disk add 1 SIMDISK-ONE1");
    startView();
    EXPECT_EQ(view_->diskCount(), 2);

    struct Toggle {
        int number;
        bool on;
        int image;
    };
    const Toggle toggles[] = {
        {1020, true, kImageProcessorCurve}, {1021, true, kImageMainBoardCurve},
        {1024, true, kImageDisk0Curve},     {1025, true, kImageDisk1Curve},
        {1028, false, kImageCurveOff},      {1029, false, kImageCurveOff}};
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.number);
        auto* toggle = control<ImageButton>(t.number);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->isChecked(), t.on);
        EXPECT_TRUE(sameImage(toggle->image(), t.image));
    }
    const bool enabled[] = {true, true, false, false};
    for (int disk = 0; disk < 4; ++disk) {
        EXPECT_EQ(control<QPushButton>(1032 + disk)->isEnabled(), enabled[disk]) << disk;
    }

    control<QPushButton>(1032)->click();
    control<QPushButton>(1033)->click();
    ASSERT_EQ(prompts_.size(), 2u);
    EXPECT_EQ(prompts_[0].text, "SIMDISK-ZERO");
    EXPECT_EQ(prompts_[1].text, "SIMDISK-ONE1");
    for (const MessageRequest& prompt : prompts_) {
        EXPECT_EQ(prompt.icon, QMessageBox::Information);
        EXPECT_EQ(prompt.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(prompt.defaultButton, QMessageBox::Ok);
    }

    ASSERT_TRUE(waitForCycles(1));
    EXPECT_EQ(box(1026), "---");
    EXPECT_EQ(box(1027), "---");
}

TEST_F(MonitorViewOnBoard, MoreThanFourDisksShowFour) {
    for (const char* disk : {"2", "3", "4", "5"}) {
        command(std::string("disk add ") + disk);
    }
    startView();
    EXPECT_EQ(view_->diskCount(), 4);
    for (int disk = 0; disk < 4; ++disk) {
        EXPECT_TRUE(control<QPushButton>(1032 + disk)->isEnabled()) << disk;
    }
}

TEST_F(MonitorViewOnBoard, LegendToggleClickSwapsTheImageAndRepaintsAtOnce) {
    startView();
    view_->show();
    ASSERT_TRUE(waitForCycles(1));
    ASSERT_TRUE(runOneMoreCycle());  // two samples: the curves have a segment
    ASSERT_TRUE(endWorker());
    const int cpuY = graphCurveY(40);
    const int boardY = graphCurveY(32);
    const int disk0Y = graphCurveY(35);
    ASSERT_NE(cpuY, boardY);

    // Exact colours, in the view's painting and on the screen as the cycle left it.
    for (const QImage& shot : {rendered(*view_), onScreen(*view_)}) {
        EXPECT_EQ(shot.pixel(299, cpuY), graphCurveColour(0).rgb());
        EXPECT_EQ(shot.pixel(299, boardY), graphCurveColour(1).rgb());
        EXPECT_EQ(shot.pixel(299, disk0Y), graphCurveColour(2).rgb());
        EXPECT_EQ(shot.pixel(205, boardY), qRgb(0, 0, 0)) << "only two samples so far";
    }

    // Each click shows on the screen at once, before any event is dispatched.
    auto* cpuToggle = control<ImageButton>(1020);
    cpuToggle->click();
    EXPECT_FALSE(cpuToggle->isChecked());
    EXPECT_TRUE(sameImage(cpuToggle->image(), kImageCurveOff));
    QImage shot = onScreen(*view_);
    EXPECT_NE(shot.pixel(299, cpuY), graphCurveColour(0).rgb());
    EXPECT_EQ(shot.pixel(299, boardY), graphCurveColour(1).rgb());
    EXPECT_EQ(
        graphDifferences(shot, expectedGraph(*view_, {false, true, true, true, false, false})),
        std::vector<std::string>{});

    cpuToggle->click();
    EXPECT_TRUE(cpuToggle->isChecked());
    EXPECT_TRUE(sameImage(cpuToggle->image(), kImageProcessorCurve));
    shot = onScreen(*view_);
    EXPECT_EQ(shot.pixel(299, cpuY), graphCurveColour(0).rgb());
    EXPECT_EQ(graphDifferences(shot, expectedGraph(*view_, {true, true, true, true, false, false})),
              std::vector<std::string>{});

    auto* disk2Toggle = control<ImageButton>(1028);  // a disk that is not there
    disk2Toggle->click();
    EXPECT_TRUE(sameImage(disk2Toggle->image(), kImageDisk2Curve));
    shot = onScreen(*view_);
    EXPECT_EQ(shot.pixel(299, graphCurveY(0)), graphCurveColour(4).rgb());
    EXPECT_EQ(graphDifferences(shot, expectedGraph(*view_, {true, true, true, true, true, false})),
              std::vector<std::string>{});
}

TEST_F(MonitorViewOnBoard, GraphShowsItsColoursExactlyAboveItsGroup) {
    command("disk remove 1");
    command("disk temperature 0 127");  // disk 0's curve on the plot's top row
    startView();
    view_->show();
    ASSERT_TRUE(waitForCycles(1));
    ASSERT_TRUE(runOneMoreCycle());
    ASSERT_TRUE(endWorker());
    const std::array<bool, kGraphCurves> visible = {true, true, true, false, false, false};
    const GraphSnapshot now = view_->graphSnapshot();
    // A cycle repaints before it moves the grid on, so the screen shows the phase before.
    GraphSnapshot repainted = now;
    repainted.gridPhase = (now.gridPhase + kGraphGridSpacing - 1) % kGraphGridSpacing;
    const QImage expectedNow = paintedGraph(view_->size(), now, visible);
    const QImage expectedOnScreen = paintedGraph(view_->size(), repainted, visible);
    ASSERT_EQ(expectedNow.pixel(299, 180), graphCurveColour(2).rgb());
    const std::pair<QImage, QImage> shown[] = {{rendered(*view_), expectedNow},
                                               {onScreen(*view_), expectedOnScreen}};
    for (const auto& [shot, expected] : shown) {
        EXPECT_EQ(graphDifferences(shot, expected), std::vector<std::string>{});
        // The frames, the grid and the plot by their colours.
        EXPECT_EQ(shot.pixel(68, 250), qRgb(100, 100, 100));
        EXPECT_EQ(shot.pixel(69, 250), qRgb(200, 200, 200));
        EXPECT_EQ(shot.pixel(150, graphGridRowY(5)), qRgb(0, 128, 64));
        EXPECT_EQ(shot.pixel(151, 250), qRgb(0, 0, 0));
    }
}

TEST_F(MonitorViewOnBoard, ACycleRepaintsTheGraphAndOnlyTheBoxesWhoseTextChanged) {
    startView();
    view_->show();
    ASSERT_TRUE(waitForCycles(1));
    ASSERT_TRUE(runOneMoreCycle());
    auto* graph = view_->findChild<HistoryGraphWidget*>();
    ASSERT_NE(graph, nullptr);
    PaintCounter paints;
    paints.watch(graph);
    paints.watch(control<ImageButton>(kLampControl));
    for (const ValueBox box : kValueBoxes) {
        paints.watch(control<QLineEdit>(controlNumber(box)));
    }
    const auto paintedBoxes = [&] {
        std::vector<int> painted;
        for (const ValueBox box : kValueBoxes) {
            if (paints.count(control<QLineEdit>(controlNumber(box))) > 0) {
                painted.push_back(controlNumber(box));
            }
        }
        return painted;
    };
    view_->repaint();  // nothing left over from the cycles before
    paints.reset();

    // The steady board reads the same again: only the graph is painted.
    ASSERT_TRUE(runOneMoreCycle());
    QCoreApplication::processEvents();  // any repaint that was merely scheduled
    EXPECT_EQ(paints.count(graph), 1);
    EXPECT_EQ(paints.count(control<ImageButton>(kLampControl)), 0);
    EXPECT_EQ(paintedBoxes(), std::vector<int>{});

    // Disk 0 cools by a degree: its box is painted as well, its maximum's box is not.
    command("disk temperature 0 34");
    paints.reset();
    ASSERT_TRUE(runOneMoreCycle());
    QCoreApplication::processEvents();
    EXPECT_EQ(box(1022), "34");
    EXPECT_EQ(box(1037), "35");
    EXPECT_EQ(paints.count(graph), 1);
    EXPECT_EQ(paintedBoxes(), std::vector<int>{1022});
}

TEST_F(MonitorViewOnBoard, LampClickWithTheFlagClearTouchesOnlyTheExtendedCmosPorts) {
    startView();
    ASSERT_TRUE(waitForCycles(1));
    takePortAccesses();
    control<ImageButton>(kLampControl)->click();
    EXPECT_EQ(takePortAccesses(), (std::vector<std::string>{"write byte 72=85", "read byte 73"}));
}

TEST_F(MonitorViewOnBoard, LampShowsTheFlagAndItsClickClearsIt) {
    command("cmos set 0x85 0x41");
    command("port set 0x1D8 0x03");
    command("port set 0x103A 0x01");
    command("port set 0x1038 0x00");
    startView();
    ASSERT_TRUE(waitForCycles(1));
    auto* lamp = control<ImageButton>(kLampControl);
    EXPECT_TRUE(sameImage(lamp->image(), kImageLampHot));

    takePortAccesses();
    lamp->click();
    EXPECT_EQ(takePortAccesses(), (std::vector<std::string>{
                                      "write byte 72=85", "read byte 73", "read byte 73",
                                      "write byte 73=40", "read byte 1d8", "write byte 1d8=1",
                                      "write word 103a=1", "read word 1038", "write word 1038=1"}));
    EXPECT_TRUE(sameImage(lamp->image(), kImageLampHot)) << "the click leaves the lamp alone";
    EXPECT_EQ(control_->cmos(0x85), std::optional<uint8_t>(0x40));

    ASSERT_TRUE(runOneMoreCycle());
    EXPECT_TRUE(sameImage(lamp->image(), kImageLampNormal));
}

TEST_F(MonitorViewOnBoard, LogKeyWritesMarksAndTheWorkerWritesRecords) {
    TemporaryWorkingDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    std::deque<uint32_t> ticks = {1000, 1600, 1700, 3000, 3100, 5000, 5100};
    view_->setTickSource([&ticks] {
        const uint32_t t = ticks.front();
        ticks.pop_front();
        return t;
    });
    view_->setLogClock([] {
        std::tm local{};
        local.tm_year = 2004 - 1900;
        local.tm_mon = 2;
        local.tm_mday = 1;
        local.tm_wday = 1;
        local.tm_hour = 9;
        local.tm_min = 5;
        local.tm_sec = 7;
        return local;
    });
    startView();
    ASSERT_TRUE(waitForCycles(1));
    ASSERT_TRUE(runOneMoreCycle());  // from now on a cycle runs only when the test asks

    view_->onLogKey();  // 1000: the first of a pair
    view_->onLogKey();  // 1600: too late, so the first of a new pair
    EXPECT_TRUE(prompts_.empty());
    answers_ = {QMessageBox::Ok};
    view_->onLogKey();  // 1700: the pair is complete
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, "START TEMPRATURE LOGGING ?");
    EXPECT_EQ(prompts_[0].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts_[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(prompts_[0].defaultButton, QMessageBox::Cancel);
    EXPECT_TRUE(view_->loggingOn());

    ASSERT_TRUE(runOneMoreCycle());
    answers_ = {QMessageBox::NoButton};
    view_->onLogKey();  // 3000
    view_->onLogKey();  // 3100: the box goes away unanswered (the program is closing)
    EXPECT_EQ(prompts_.size(), 2u);
    EXPECT_TRUE(view_->loggingOn()) << "only Cancel stops the log";
    view_->onLogKey();  // 5000
    view_->onLogKey();  // 5100: Cancel stops the log
    EXPECT_EQ(prompts_.size(), 3u);
    EXPECT_FALSE(view_->loggingOn());
    ASSERT_TRUE(runOneMoreCycle());  // no record once logging is off

    const std::string stamp = "Mon Mar 01 09:05:07 2004\r\n";
    EXPECT_EQ(fileBytes(directory.path() / "templog.txt"),
              stamp + "\r\nCPU_TEMP. MB_TEMP. CPU_FAN CASE_FAN1 CASE_FAN2 PROC_HOT\r\n" +
                  "40 32 3000 2500 0 0\r\n" + stamp + "\r\n");
}

TEST_F(MonitorViewOnBoard, LogThatCannotBeOpenedIsReportedAndLoggingStaysOff) {
    TemporaryWorkingDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    std::filesystem::create_directory(directory.path() / "templog.txt");
    uint32_t tick = 0;
    view_->setTickSource([&tick] { return tick += 10; });
    startView();
    answers_ = {QMessageBox::Ok, QMessageBox::Ok};
    view_->onLogKey();
    view_->onLogKey();
    ASSERT_EQ(prompts_.size(), 2u);
    EXPECT_EQ(prompts_[1].text, "Cannot Open File !!");
    EXPECT_EQ(prompts_[1].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts_[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(view_->loggingOn());
}

TEST_F(MonitorViewOnBoard, IntervalCommandsMoveTheCheckMarkAndRunACycleAtOnce) {
    startView();
    EXPECT_EQ(view_->samplingInterval(), 1000u);
    EXPECT_TRUE(actions_[0]->isChecked());
    ASSERT_TRUE(waitForCycles(1));
    const uint32_t intervals[] = {1000, 5000, 60000, 300000};
    for (const int position : {3, 1, 2, 0, 3}) {
        SCOPED_TRACE(position);
        const int target = cycles_ + 1;
        view_->onSamplingCommand(position);
        EXPECT_EQ(view_->samplingInterval(), intervals[position]);
        for (int item = 0; item < 4; ++item) {
            EXPECT_EQ(actions_[item]->isChecked(), item == position) << item;
        }
        ASSERT_TRUE(waitForCycles(target));
    }
}

TEST_F(MonitorViewOnBoard, StopEndsTheWorkerAtOnceEvenAtTheLongestInterval) {
    startView();
    ASSERT_TRUE(waitForCycles(1));
    ASSERT_TRUE(runOneMoreCycle());  // now waiting 300 seconds
    EXPECT_EQ(view_->workerState(), CMonitorView::WorkerState::kRunning);
    QSignalSpy ended(view_.get(), &CMonitorView::workerEnded);
    view_->setStopEvent();
    view_->resetThermalFlag();
    ASSERT_TRUE(ended.wait(kHangGuardMs));
    EXPECT_EQ(view_->workerState(), CMonitorView::WorkerState::kEnded);
    view_->releaseEvents();
    view_->onSamplingCommand(0);  // after the release a command only moves the check mark
    EXPECT_TRUE(actions_[0]->isChecked());
}

TEST_F(MonitorViewOnBoard, ViewDestroyedDuringACycleLetsTheCycleFinish) {
    control_->clearLog();
    startView();
    // Wait (without dispatching) until the first cycle has begun: its fan readings reach the
    // driver, and then it waits for the UI thread to show them.
    bool begun = false;
    for (int attempt = 0; attempt < kHangGuardMs / 10 && !begun; ++attempt) {
        const auto log = control_->requestLog();
        begun = log && std::any_of(log->begin(), log->end(), [](const auto& entry) {
                    return entry.code == IOCTL_KBIO_READ_FAN;
                });
        if (!begun) {
            usleep(10000);
        }
    }
    ASSERT_TRUE(begun);
    view_.reset();  // stops the worker, dispatching its updates until it has ended

    // The cycle ran to its end: its last reading, disk 1's SMART data, was requested.
    const auto log = control_->requestLog();
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(std::any_of(log->begin(), log->end(), [](const auto& entry) {
        // SMART READ DATA: features 0xD0 (byte 4), command 0xB0 (byte 10).
        return entry.device == "PhysicalDrive1" && entry.code == SMART_RCV_DRIVE_DATA &&
               entry.input.size() > 10 && entry.input[4] == 0xD0 && entry.input[10] == 0xB0;
    }));
}

}  // namespace
}  // namespace sentrim::app
