// The sensor panel form before the view's start-up: its size from the dialog units, the place
// and kind of every control, the graph above its group, the watchdog panel and the boxes that
// are never filled; and the hand-over of a cycle's updates to the UI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QValidator>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cmonitor_view.h"
#include "dispatching_wait.h"
#include "history_graph.h"
#include "history_graph_widget.h"
#include "image_button.h"
#include "panel_form_layout.h"
#include "ui_thread_form_sink.h"

namespace sentrim::app {
namespace {

// Looks a control up by its object name, which the form sets to the control's number in decimal.
// The result is null when no child has that name or when the one found is not a Widget, so a
// lookup also checks the control's class.
template <typename Widget>
Widget* control(const QWidget& view, int number) {
    return view.findChild<Widget*>(QString::number(number));
}

// Captions are found by their exact text instead of a number. The first match wins, and null means
// no label carries the text, so callers assert on the result before using it.
QLabel* labelWithText(const QWidget& view, const QString& text) {
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

QGroupBox* groupWithTitle(const QWidget& view, const QString& title) {
    for (QGroupBox* group : view.findChildren<QGroupBox*>()) {
        if (group->title() == title) {
            return group;
        }
    }
    return nullptr;
}

TEST(PanelFormLayoutTest, DialogUnitsBecomePixelsWithFixedBaseUnits) {
    struct Case {
        int units;
        int x;
        int y;
    };
    const Case cases[] = {
        {0, 0, 0},    {1, 2, 2},      {2, 4, 4},       {7, 12, 12},
        {21, 37, 37}, {66, 116, 116}, {208, 364, 364}, {350, 613, 613},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialogUnitsToPixelsX(c.units), c.x) << c.units;
        EXPECT_EQ(dialogUnitsToPixelsY(c.units), c.y) << c.units;
    }
    // Each edge is converted by itself and the size is the difference between edges. The left edge
    // 66 becomes 116 and the right edge 147, so the width is 31, where 18 units converted alone
    // would give 31.5, rounded to 32. Neighbouring controls that share an edge in units thus share
    // it in pixels.
    const PixelRect box = dialogRectToPixels({66, 21, 18, 12});
    EXPECT_EQ(box.x, 116);
    EXPECT_EQ(box.y, 37);
    EXPECT_EQ(box.width, 31);   // right edge 84 units = 147 pixels
    EXPECT_EQ(box.height, 21);  // bottom edge 33 units = 57.75 -> 58 pixels
}

// 613 by 364 pixels is 350 by 208 dialog units. Equal minimum and maximum sizes are what keep the
// window from being resized.
TEST(MonitorViewFormTest, FormHasAFixedSizeOf613By364) {
    CMonitorView view;
    const QSize form(613, 364);
    EXPECT_EQ(view.sizeHint(), form);
    EXPECT_EQ(view.minimumSize(), form);
    EXPECT_EQ(view.maximumSize(), form);
}

TEST(MonitorViewFormTest, EveryNumberedControlStandsWhereTheLayoutPutsIt) {
    CMonitorView view;
    int numbered = 0;
    // The expected values come from the same table that describes the form, so this checks that
    // each numbered entry became a widget with the listed place and state. The tests below pin
    // chosen entries to literal values.
    for (const FormControl& entry : panelFormControls()) {
        // Entries without a number cannot be looked up by name; captions and group boxes are found
        // by their text in other tests.
        if (entry.number == kNoControlNumber) {
            continue;
        }
        ++numbered;
        SCOPED_TRACE(entry.number);
        QWidget* widget = control<QWidget>(view, entry.number);
        ASSERT_NE(widget, nullptr);
        const PixelRect place = dialogRectToPixels(entry.rect);
        EXPECT_EQ(widget->geometry(), QRect(place.x, place.y, place.width, place.height));
        // The view is never shown here, so isVisible() would be false for every control.
        // isVisibleTo() tells whether the control would appear once the view is shown.
        EXPECT_EQ(widget->isVisibleTo(&view), entry.visible);
        EXPECT_EQ(widget->isEnabled(), entry.enabled);
    }
    // 24 value boxes, 6 legend toggles, 4 HDD buttons, the lamp and 3 watchdog controls.
    EXPECT_EQ(numbered, 24 + 6 + 4 + 1 + 3);
}

TEST(MonitorViewFormTest, ValueBoxesAreReadOnlyRightAlignedAndStartEmpty) {
    CMonitorView view;
    for (const int number :
         {1001, 1002, 1004, 1005, 1006, 1008, 1009, 1010, 1011, 1012, 1013, 1014,
          1015, 1016, 1022, 1023, 1026, 1027, 1031, 1036, 1037, 1038, 1039, 1040}) {
        SCOPED_TRACE(number);
        auto* box = control<QLineEdit>(view, number);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isReadOnly());
        // alignment() also holds vertical flags, so only the right-align bit is tested instead of
        // comparing the whole value.
        EXPECT_TRUE(box->alignment() & Qt::AlignRight);
        EXPECT_TRUE(box->text().isEmpty());
    }
}

TEST(MonitorViewFormTest, UnusedBoxesAndTheWatchdogPanelAreShownAsListed) {
    CMonitorView view;
    struct Case {
        int number;
        bool visible;
        bool enabled;
    };
    // Visibility and enabling are separate settings: 1006 stays on the panel greyed out, while
    // 1012 and 1013 are hidden as well as disabled.
    const Case boxes[] = {{1006, true, false}, {1012, false, false}, {1013, false, false}};
    for (const Case& c : boxes) {
        SCOPED_TRACE(c.number);
        QWidget* box = control<QWidget>(view, c.number);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isVisibleTo(&view), c.visible);
        EXPECT_EQ(box->isEnabled(), c.enabled);
    }
    struct LabelCase {
        const char* text;
        bool visible;
        bool enabled;
    };
    // The two hidden captions keep their enabled state, unlike the hidden boxes above; the two
    // visible ones are greyed.
    const LabelCase labels[] = {{"FAN", true, false},
                                {"2.5V", false, true},
                                {"1.35V", false, true},
                                {"[Sec.]", true, false}};
    for (const LabelCase& c : labels) {
        SCOPED_TRACE(c.text);
        QLabel* label = labelWithText(view, c.text);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->isVisibleTo(&view), c.visible);
        EXPECT_EQ(label->isEnabled(), c.enabled);
    }

    QGroupBox* watchdog = groupWithTitle(view, "WatchDogTimer");
    ASSERT_NE(watchdog, nullptr);
    EXPECT_FALSE(watchdog->isEnabled());
    auto* time = control<QLineEdit>(view, 1017);
    ASSERT_NE(time, nullptr);
    EXPECT_FALSE(time->isEnabled());
    // Unlike the value boxes, this one is an input field: it is blocked by being disabled, not by
    // being read-only, so its length limit and validator matter as soon as it is enabled.
    EXPECT_FALSE(time->isReadOnly());
    EXPECT_EQ(time->maxLength(), 5);
    EXPECT_TRUE(time->text().isEmpty());
    ASSERT_NE(time->validator(), nullptr);
    struct Input {
        QString text;
        QValidator::State state;
    };
    // Empty text must count as Acceptable. A plain QIntValidator calls it Intermediate, so
    // replacing the validator with one would fail here. Letters and a minus sign are Invalid,
    // which makes a line edit refuse the keystroke.
    const Input inputs[] = {{"12345", QValidator::Acceptable},
                            {"", QValidator::Acceptable},
                            {"12a", QValidator::Invalid},
                            {"-1", QValidator::Invalid}};
    // Each input is copied because validate() takes the text and the cursor position by non-const
    // reference and may change both.
    for (Input input : inputs) {
        int position = 0;
        EXPECT_EQ(time->validator()->validate(input.text, position), input.state)
            << input.text.toStdString();
    }
    auto* enable = control<QCheckBox>(view, 1018);
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->text(), "ENABLE");
    EXPECT_FALSE(enable->isChecked());
    EXPECT_FALSE(enable->isEnabled());
    auto* set = control<QPushButton>(view, 1030);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->text(), "SET");
    EXPECT_FALSE(set->isEnabled());
}

TEST(MonitorViewFormTest, TogglesAndLampAreImageButtonsWithoutText) {
    CMonitorView view;
    for (const int number : {1020, 1021, 1024, 1025, 1028, 1029}) {
        SCOPED_TRACE(number);
        // Asking for ImageButton makes the lookup fail if the control were an ordinary push button
        // with the same number.
        auto* toggle = control<ImageButton>(view, number);
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->isCheckable());
        EXPECT_TRUE(toggle->text().isEmpty());
    }
    auto* lamp = control<ImageButton>(view, kLampControl);
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->isFlat());
    EXPECT_FALSE(lamp->isCheckable());
    const char* hdd[] = {"HDD0", "HDD1", "HDD2", "HDD3"};
    for (int disk = 0; disk < 4; ++disk) {
        // The disk buttons are numbered in a row, so 1032 is HDD0 and 1035 is HDD3.
        auto* button = control<QPushButton>(view, 1032 + disk);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), hdd[disk]);
    }
}

TEST(MonitorViewFormTest, GraphLiesInsideTheTemperatureGroupWithItsScaleBeside) {
    CMonitorView view;
    QGroupBox* temperature = groupWithTitle(view, "TEMPERATURE");
    ASSERT_NE(temperature, nullptr);
    // A QRect built from two points includes both corners, so this frame is 235 pixels wide and
    // 165 high.
    const QRect graph(QPoint(68, 178), QPoint(302, 342));  // the outer frame
    EXPECT_TRUE(temperature->geometry().contains(graph));
    struct Scale {
        const char* text;
        int lineY;
    };
    // The rows follow a linear scale of 160 pixels for 127 degrees, counted up from row 340: 100
    // degrees lie 126 pixels higher, on row 214, and 50 degrees 63 higher, on row 277.
    const Scale scales[] = {{"127 -", 180}, {"100 -", 214}, {"50 -", 277}, {"0 -", 340}};
    for (const Scale& scale : scales) {
        SCOPED_TRACE(scale.text);
        QLabel* label = labelWithText(view, scale.text);
        ASSERT_NE(label, nullptr);
        // One pixel of tolerance covers the rounding of a centre to whole pixels when the label's
        // height is even.
        EXPECT_LE(std::abs(label->geometry().center().y() - scale.lineY), 1);
        EXPECT_LT(label->geometry().right(), graph.left());
        EXPECT_TRUE(temperature->geometry().contains(label->geometry()));
    }
}

TEST(MonitorViewFormTest, GraphIsAWidgetOfItsOwnAboveTheTemperatureGroup) {
    CMonitorView view;
    auto* graph = view.findChild<HistoryGraphWidget*>();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->geometry(), QRect(QPoint(68, 178), QPoint(302, 342)));
    EXPECT_EQ(graph->geometry(), graphFrameRect());
    // With this attribute Qt does not clear the background before a paint event, so the widget has
    // to paint its whole area itself.
    EXPECT_TRUE(graph->testAttribute(Qt::WA_OpaquePaintEvent));
    // Nothing lies above it: every pixel it paints reaches the screen as painted.
    const QObjectList& stack = view.children();  // bottom to top
    const auto above = std::find(stack.begin(), stack.end(), graph);
    for (auto it = above + 1; it != stack.end(); ++it) {
        // The child list can also hold objects that are not widgets; these cover nothing and are
        // passed over.
        auto* widget = qobject_cast<QWidget*>(*it);
        if (widget != nullptr) {
            EXPECT_FALSE(widget->geometry().intersects(graph->geometry()))
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
    EXPECT_LT(stack.indexOf(groupWithTitle(view, "TEMPERATURE")), stack.indexOf(graph));
}

// A sink whose handlers count what reaches the UI thread.
struct CountingSink {
    // The handlers capture this object's address, so a CountingSink has to stay where it was
    // constructed.
    explicit CountingSink(QObject& receiver) : sink(&receiver, handlers()) {}

    UiThreadFormSink::Handlers handlers() {
        UiThreadFormSink::Handlers h;
        h.showText = [this](ValueBox box, const std::string& text) {
            texts.push_back(std::to_string(controlNumber(box)) + "=" + text);
            // Once one text arrives on another thread the flag stays false, whatever follows.
            onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        };
        h.showLamp = [this](bool red) { lamps.push_back(red); };
        h.repaint = [this] { ++repaints; };
        h.writeLogRecord = [](const LogRecord&) {};
        return h;
    }

    std::vector<std::string> texts;
    std::vector<bool> lamps;
    int repaints = 0;
    bool onUiThread = true;
    // Declared last, so the members the handlers write to are constructed before the sink and
    // destroyed after it.
    UiThreadFormSink sink;
};

// The calls come from the receiver's own thread, and the results are checked with no event loop
// run in between, so here the handlers must run within the call.
TEST(UiThreadFormSinkTest, WhatIsAlreadyShownIsNotHandedOverAgain) {
    QObject receiver;
    CountingSink counting(receiver);
    UiThreadFormSink& sink = counting.sink;
    sink.showText(ValueBox::kCpuFan, "3000");
    sink.showText(ValueBox::kCpuFan, "3000");   // shown already
    sink.showText(ValueBox::kCaseFan, "3000");  // another box
    // Only the text last shown in a box counts, so this change makes the following "3000" new
    // again, although it was shown earlier.
    sink.showText(ValueBox::kCpuFan, "---");
    sink.showText(ValueBox::kCpuFan, "3000");
    sink.showText(ValueBox::kCaseFan, "3000");  // shown already
    sink.showText(ValueBox::kRail5V, "");       // the first update of a box is always handed over
    EXPECT_EQ(counting.texts, (std::vector<std::string>{"1004=3000", "1005=3000", "1004=---",
                                                        "1004=3000", "1008="}));

    // The first false is handed over because no lamp state has been shown yet; after that only
    // changes pass, which leaves three of the five calls.
    for (const bool red : {false, false, true, true, false}) {
        sink.showLamp(red);
    }
    EXPECT_EQ(counting.lamps, (std::vector<bool>{false, true, false}));

    sink.requestRepaint();
    sink.requestRepaint();
    EXPECT_EQ(counting.repaints, 2) << "every repaint request is handed over";
}

TEST(UiThreadFormSinkTest, AnotherThreadsUpdatesRunOnTheUiThreadOnce) {
    QObject receiver;
    CountingSink counting(receiver);
    std::atomic<bool> done = false;
    std::thread worker([&] {
        // Three identical cycles must yield one text and one lamp change but three repaints, since
        // repaint requests are not filtered.
        for (int cycle = 0; cycle < 3; ++cycle) {
            counting.sink.showText(ValueBox::kCpuTemperature, "40");
            counting.sink.showLamp(true);
            counting.sink.requestRepaint();
        }
        // Set before the wake-up is posted: in the other order the wait could wake, still read
        // false and go back to sleep with nothing left to wake it.
        done = true;
        QMetaObject::invokeMethod(
            &receiver, [] {}, Qt::QueuedConnection);  // wakes the wait
    });
    // The updates run as events on this thread, so it has to dispatch them while the worker runs
    // instead of going straight to the join.
    dispatchEventsUntil([&done] { return done.load(); });
    worker.join();
    EXPECT_EQ(counting.texts, std::vector<std::string>{"1001=40"});
    EXPECT_TRUE(counting.onUiThread);
    EXPECT_EQ(counting.lamps, std::vector<bool>{true});
    EXPECT_EQ(counting.repaints, 3);
}

TEST(MonitorViewFormTest, CtrlQPressedTwiceReachesTheLogQuestion) {
    CMonitorView view;
    std::vector<MessageRequest> prompts;
    // Stands in for the message box, which would otherwise wait for a user; it records the request
    // and answers Cancel.
    view.setMessagePrompt([&prompts](const MessageRequest& request) {
        prompts.push_back(request);
        return QMessageBox::Cancel;
    });
    uint32_t tick = 0;
    // Every reading moves the clock on by 100, so the two key presses get different times without
    // any real waiting.
    view.setTickSource([&tick] { return tick += 100; });
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(prompts.empty());
    QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "START TEMPRATURE LOGGING ?");
    // The question was answered with Cancel, so logging stays off.
    EXPECT_FALSE(view.loggingOn());
}

// initialUpdate() is not called, so these are the values a view has from construction alone.
TEST(MonitorViewFormTest, WorkerStateIsUnknownBeforeStartUp) {
    CMonitorView view;
    EXPECT_EQ(view.workerState(), CMonitorView::WorkerState::kUnknown);
    EXPECT_EQ(view.processorText(), "");
    EXPECT_EQ(view.samplingInterval(), 1000u);
    EXPECT_FALSE(view.loggingOn());
}

}  // namespace
}  // namespace sentrim::app
