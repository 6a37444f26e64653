// The main window in this process against a simulated board (steady readings): its title, size
// and frame, menus and command numbers, status bar, About box, tray tooltip, hiding and showing,
// activation by a second start, and the close sequence, also of a remote board's window whose
// network holds it up.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "about_box.h"
#include "boardsim_process.h"
#include "cmain_frame.h"
#include "cmonitor_doc.h"
#include "cmonitor_view.h"
#include "kbio_api.h"
#include "scripted_session_server.h"
#include "sentrim/platform/byte_order.h"
#include "shell_commands.h"
#include "stalling_listeners.h"

namespace sentrim::app {
namespace {

constexpr int kWaitMs = 20000;  // bounds every wait; none of them should come near it

const QString kTitle = QStringLiteral("Corvane Sentrim");

QAction* commandAction(const QObject* owner, int command) {
    for (QAction* action : owner->findChildren<QAction*>()) {
        if (action->data().toInt() == command) {
            return action;
        }
    }
    return nullptr;
}

struct MenuEntry {
    QString text;
    int command;  // 0 for a pop-up
};

std::vector<MenuEntry> entriesOf(const QList<QAction*>& actions) {
    std::vector<MenuEntry> entries;
    for (const QAction* action : actions) {
        entries.push_back({action->text(), action->data().toInt()});
    }
    return entries;
}

bool operator==(const MenuEntry& a, const MenuEntry& b) {
    return a.text == b.text && a.command == b.command;
}

void PrintTo(const MenuEntry& entry, std::ostream* out) {
    *out << '"' << entry.text.toStdString() << "\" " << entry.command;
}

class MainFrame : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(board_.start({"--scenario", "steady"})); }

    // Creates the window; the tests of the tray run as if the desktop had a notification area.
    void create(bool notificationArea = true, std::optional<BoardAddress> remoteBoard = {}) {
        MainFrameOptions options;
        options.notificationArea = notificationArea;
        options.remoteBoard = std::move(remoteBoard);
        options.prompt = [this](const MessageRequest& request) {
            messages_.push_back(request.text);
            return QMessageBox::Ok;
        };
        frame_ = std::make_unique<CMainFrame>(std::move(options));
        cycles_ = std::make_unique<QSignalSpy>(frame_->view(), &CMonitorView::cycleCompleted);
        finished_ = std::make_unique<QSignalSpy>(frame_.get(), &CMainFrame::closeSequenceFinished);
    }

    void trigger(int command) {
        QAction* action = commandAction(frame_.get(), command);
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
    }

    // Waits (bounded) for the next sampling cycle to complete.
    void waitForCycle() {
        const qsizetype seen = cycles_->count();
        while (cycles_->count() == seen) {
            ASSERT_TRUE(cycles_->wait(kWaitMs)) << "no sampling cycle";
        }
    }

    // Waits (bounded) until the close sequence has run.
    void waitForClose() {
        if (finished_->isEmpty()) {
            ASSERT_TRUE(finished_->wait(kWaitMs)) << "the close sequence did not finish";
        }
    }

    // How often the flag reset sequence's first step (0x85 to port 0x72) reached the board.
    int flagResetsSeen() {
        const auto log = board_.control()->requestLog();
        EXPECT_TRUE(log.has_value());
        int count = 0;
        for (const auto& entry : log.value_or(std::vector<sentrim::board::LoggedRequest>{})) {
            if (entry.code == IOCTL_KBIO_WRITE_PORT_BYTE && entry.input.size() >= 8 &&
                platform::loadLe32(entry.input.data()) == 0x72 &&
                platform::loadLe32(entry.input.data() + 4) == 0x85) {
                ++count;
            }
        }
        return count;
    }

    testing::BoardsimProcess board_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<QSignalSpy> cycles_;
    std::unique_ptr<QSignalSpy> finished_;
    std::vector<QString> messages_;  // every message box the program showed
};

TEST_F(MainFrame, HasItsTitleAndAFixedSizeAroundTheForm) {
    create();
    EXPECT_EQ(frame_->windowTitle(), QStringLiteral("Corvane Sentrim  -STANDARD-"));
    const Qt::WindowFlags flags = frame_->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    ASSERT_EQ(frame_->centralWidget(), frame_->view());
    ASSERT_NE(frame_->document(), nullptr);
    EXPECT_FALSE(frame_->document()->isModified());
    frame_->show();
    EXPECT_EQ(frame_->view()->size(), frame_->view()->sizeHint());
    EXPECT_EQ(frame_->minimumSize(), frame_->maximumSize());
    EXPECT_EQ(frame_->size(), frame_->minimumSize());
    // The form, the menu bar above it and the status bar below it, nothing else.
    EXPECT_EQ(frame_->width(), frame_->view()->sizeHint().width());
    EXPECT_EQ(frame_->height(), frame_->menuBar()->height() + frame_->view()->sizeHint().height() +
                                    frame_->statusBar()->height());
    frame_->resize(700, 500);
    EXPECT_EQ(frame_->size(), frame_->minimumSize());
}

TEST_F(MainFrame, MenusCarryTheirTextsAndCommandNumbers) {
    create();
    const QList<QAction*> bar = frame_->menuBar()->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("&Program"));
    EXPECT_EQ(bar[1]->text(), QStringLiteral("&Sampling"));
    EXPECT_EQ(bar[2]->text(), QStringLiteral("&About"));
    EXPECT_EQ(bar[2]->menu(), nullptr);  // an item of the bar itself, not a pop-up
    EXPECT_EQ(bar[2]->data().toInt(), kCommandAbout);
    ASSERT_NE(bar[0]->menu(), nullptr);
    ASSERT_NE(bar[1]->menu(), nullptr);

    EXPECT_EQ(entriesOf(bar[0]->menu()->actions()),
              (std::vector<MenuEntry>{{"&Hide", 32771}, {"&Exit", 32775}}));
    EXPECT_EQ(entriesOf(bar[1]->menu()->actions()),
              (std::vector<MenuEntry>{
                  {"1 Sec.", 32777}, {"5 Sec.", 32778}, {"60 Sec.", 32779}, {"300 Sec.", 32780}}));
    EXPECT_EQ(entriesOf(frame_->trayMenu()->actions()),
              (std::vector<MenuEntry>{{"&Hide", 32771}, {"&Show", 32774}, {"&Exit", 32775}}));
    for (QAction* action : bar[1]->menu()->actions()) {
        EXPECT_TRUE(action->isCheckable()) << action->text().toStdString();
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
}

TEST_F(MainFrame, SamplingItemsReachTheView) {
    create();
    const QList<QAction*> items = frame_->menuBar()->actions()[1]->menu()->actions();
    ASSERT_EQ(items.size(), 4);
    // The view's start-up got the items: it checked the first.
    EXPECT_TRUE(items[0]->isChecked());
    trigger(kCommandSampling60s);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[2]->isChecked());
    // The view was woken: a cycle follows at once, not after 60 seconds.
    waitForCycle();
}

TEST_F(MainFrame, StatusBarShowsReadyAndTheKeyPanes) {
    create();
    const auto* message = frame_->statusBar()->findChild<QLabel*>(QStringLiteral("messagePane"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Ready"));
    frame_->show();
    int left = message->geometry().right();
    for (const char* key : {"CAP", "NUM", "SCRL"}) {
        const auto* pane =
            frame_->statusBar()->findChild<QLabel*>(QStringLiteral("pane") + QLatin1String(key));
        ASSERT_NE(pane, nullptr) << key;
        EXPECT_EQ(pane->text(), QLatin1String(key));
        EXPECT_GT(pane->geometry().left(), left) << key;  // in order, right of the message
        left = pane->geometry().right();
    }
}

TEST_F(MainFrame, AboutShowsTheModalAboutBox) {
    create();
    frame_->show();
    QString caption;
    QTimer::singleShot(0, [&caption] {
        auto* box = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        box->okButton()->click();
    });
    trigger(kCommandAbout);
    EXPECT_EQ(caption, QStringLiteral("Version Info."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainFrame, TrayToolTipFollowsTheReadings) {
    create();
    ASSERT_NE(frame_->trayIcon(), nullptr);
    EXPECT_EQ(frame_->trayToolTip(), kTitle);
    EXPECT_EQ(frame_->trayIcon()->toolTip(), kTitle);
    EXPECT_FALSE(frame_->trayIcon()->icon().isNull());

    // No event has been dispatched yet, so the first cycle cannot have filled the panel.
    frame_->updateTrayToolTip();
    EXPECT_EQ(frame_->trayToolTip(), kTitle + QStringLiteral("\nCPU:deg. MB: deg."));

    waitForCycle();
    EXPECT_EQ(frame_->trayToolTip(), kTitle + QStringLiteral("\nCPU:40deg. MB: 32deg."));
    EXPECT_EQ(frame_->trayIcon()->toolTip(), frame_->trayToolTip());

    // Kept current every cycle, with nobody touching the icon.
    ASSERT_TRUE(board_.control()->command("sensor refuse thermal 1 on"));
    trigger(kCommandSampling1s);  // wakes the worker for a cycle at once
    waitForCycle();
    EXPECT_EQ(frame_->trayIcon()->toolTip(), kTitle + QStringLiteral("\nCPU:---deg. MB: 32deg."));
}

TEST_F(MainFrame, TrayToolTipShowsFailedReadings) {
    ASSERT_TRUE(board_.control()->command("sensor refuse thermal 0 on"));
    ASSERT_TRUE(board_.control()->command("sensor refuse thermal 1 on"));
    create();
    waitForCycle();
    EXPECT_EQ(frame_->trayToolTip(), kTitle + QStringLiteral("\nCPU:---deg. MB: ---deg."));
}

TEST_F(MainFrame, HideKeepsTheTrayIconAndTheWorkerAndShowBringsTheWindowBack) {
    create();
    frame_->show();
    trigger(kCommandHide);
    EXPECT_FALSE(frame_->isVisible());
    ASSERT_NE(frame_->trayIcon(), nullptr);
    // Sampling goes on while hidden.
    waitForCycle();
    trigger(kCommandSampling5s);
    waitForCycle();
    EXPECT_FALSE(frame_->isVisible());

    trigger(kCommandShow);
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_FALSE(frame_->isMinimized());
}

TEST_F(MainFrame, DoubleClickOnTheTrayIconShowsTheWindowNormally) {
    create();
    ASSERT_NE(frame_->trayIcon(), nullptr);
    struct Start {
        const char* name;
        void (*prepare)(CMainFrame&);
    };
    const Start starts[] = {
        {"minimized", [](CMainFrame& frame) { frame.showMinimized(); }},
        {"hidden", [](CMainFrame& frame) { frame.hide(); }},
        {"minimized then hidden",
         [](CMainFrame& frame) {
             frame.showMinimized();
             frame.hide();
         }},
    };
    for (const Start& start : starts) {
        start.prepare(*frame_);
        emit frame_->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        EXPECT_TRUE(frame_->isVisible()) << start.name;
        EXPECT_FALSE(frame_->isMinimized()) << start.name;
    }
    // A single click does nothing.
    frame_->hide();
    emit frame_->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(frame_->isVisible());
}

TEST_F(MainFrame, ASecondStartBringsAShownWindowForwardAndLeavesAHiddenOneHidden) {
    create();
    frame_->show();
    EXPECT_TRUE(frame_->bringForward());
    EXPECT_TRUE(frame_->isVisible());
    frame_->hide();
    EXPECT_FALSE(frame_->bringForward());
    EXPECT_FALSE(frame_->isVisible());
}

TEST_F(MainFrame, WithoutANotificationAreaThereIsNoIconAndHideMinimizes) {
    create(false);
    EXPECT_EQ(frame_->trayIcon(), nullptr);
    frame_->show();
    trigger(kCommandHide);
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_TRUE(frame_->isMinimized());
    waitForCycle();
    EXPECT_EQ(frame_->trayToolTip(), kTitle + QStringLiteral("\nCPU:40deg. MB: 32deg."));
}

TEST_F(MainFrame, ExitWhileHiddenEndsThroughTheCloseSequence) {
    create();
    frame_->show();
    waitForCycle();
    // The processor-hot flag is set: the close sequence must restore it.
    ASSERT_TRUE(board_.control()->setCmos(0x85, 0x01));
    trigger(kCommandHide);
    trigger(kCommandExit);
    EXPECT_FALSE(frame_->closing());  // a close request is posted, not run at once
    waitForClose();
    EXPECT_TRUE(frame_->closing());
    EXPECT_EQ(frame_->trayIcon(), nullptr);
    EXPECT_EQ(frame_->view()->workerState(), CMonitorView::WorkerState::kEnded);
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(board_.control()->cmos(0x85), std::optional<uint8_t>(0x00));
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(frame_->bringForward());
}

// Counts the close requests that reach a window.
class CloseEventCounter : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            ++count;
        }
        return false;
    }
};

TEST_F(MainFrame, CloseRequestsDuringAndAfterTheSequenceAreIgnored) {
    create();
    frame_->show();
    waitForCycle();
    ASSERT_TRUE(board_.control()->clearLog());
    CloseEventCounter closeEvents;
    frame_->installEventFilter(&closeEvents);
    QSignalSpy ended(frame_->view(), &CMonitorView::workerEnded);
    QObject::connect(frame_->view(), &CMonitorView::workerEnded, frame_.get(),
                     [&] { frame_->close(); });
    trigger(kCommandExit);
    trigger(kCommandExit);  // chosen again before the first request ran
    waitForClose();
    if (ended.isEmpty()) {
        ASSERT_TRUE(ended.wait(kWaitMs));
    }
    QCoreApplication::sendPostedEvents(frame_.get(), QEvent::MetaCall);  // the second "&Exit"
    frame_->show();
    frame_->close();                   // the window's close button, once the sequence is over
    EXPECT_GE(closeEvents.count, 2);   // later requests did reach the window...
    EXPECT_EQ(finished_->count(), 1);  // ...and were ignored
    EXPECT_EQ(flagResetsSeen(), 1);    // the sequence ran once
    EXPECT_TRUE(frame_->isVisible());  // an ignored request leaves the window as it is
}

TEST_F(MainFrame, ClosingWhileACycleRunsLetsTheCycleFinishFirst) {
    create();
    frame_->show();
    waitForCycle();
    // The next cycle's first form update (the processor fan's new speed) asks for the close, so
    // the request is dispatched while that cycle still has its other updates to hand over.
    auto* cpuFan = frame_->view()->findChild<QLineEdit*>(QStringLiteral("1004"));
    ASSERT_NE(cpuFan, nullptr);
    ASSERT_TRUE(board_.control()->command("sensor fan 0 2400"));
    QObject::connect(cpuFan, &QLineEdit::textChanged, frame_.get(), &CMainFrame::requestClose);
    trigger(kCommandSampling5s);
    waitForClose();
    EXPECT_EQ(frame_->view()->workerState(), CMonitorView::WorkerState::kEnded);
    EXPECT_EQ(cycles_->count(), 2);  // that cycle ran to its end, and no other followed
    EXPECT_EQ(cpuFan->text(), QStringLiteral("2400"));
}

TEST_F(MainFrame, ClosingAtThe300SecondIntervalDoesNotWaitForIt) {
    create();
    frame_->show();
    trigger(kCommandSampling300s);
    waitForCycle();  // the cycle the command ran at once; the next is 300 s away
    // close() returns once the worker has ended: it wakes on its stop signal. Were it to sleep
    // out the interval, the test's own time limit would end it as a failure.
    EXPECT_TRUE(frame_->close());
    EXPECT_EQ(finished_->count(), 1);
    EXPECT_EQ(frame_->view()->workerState(), CMonitorView::WorkerState::kEnded);
}

// Quitting a remote board's window from the tray does not wait on the network: neither for a
// reading the server never answers (the session client would wait 15 s) nor for a connect that
// never completes (the kernel would try for about two minutes). The session still ends.
TEST_F(MainFrame, QuittingARemoteBoardsWindowDoesNotWaitOnTheNetwork) {
    constexpr auto kPromptly = std::chrono::seconds(3);
    struct Case {
        const char* name;
        bool serverAccepts;
    };
    // The connect that never completes goes on after its window until the listener goes away,
    // and takes the process's one session with it: it comes last.
    for (const Case& c : {Case{"a server that never answers", true},
                          Case{"a connect that never completes", false}}) {
        SCOPED_TRACE(c.name);
        testing::ScriptedSessionServer server;
        testing::BlackHoleListener blackHole;
        const uint16_t port = c.serverAccepts ? server.port() : blackHole.port();
        ASSERT_NE(port, 0);
        create(true, BoardAddress{"127.0.0.1", port});
        frame_->show();
        if (c.serverAccepts) {
            ASSERT_TRUE(server.nextRequest().has_value()) << "no reading was asked for";
        } else {
            ASSERT_TRUE(blackHole.swallowsConnects(std::chrono::milliseconds(500)));
            auto* pane = frame_->statusBar()->findChild<QLabel*>(QStringLiteral("messagePane"));
            ASSERT_NE(pane, nullptr);
            EXPECT_EQ(pane->text().toStdString(),
                      "Connecting to 127.0.0.1:" + std::to_string(port) + "\u2026");
        }
        EXPECT_EQ(cycles_->count(), 0) << "the cycle was not held up";

        const auto start = std::chrono::steady_clock::now();
        trigger(kCommandExit);
        waitForClose();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
        EXPECT_EQ(frame_->view()->workerState(), CMonitorView::WorkerState::kEnded);
        if (c.serverAccepts) {
            EXPECT_TRUE(server.waitForClientClose());
        }
        frame_.reset();
    }
}

}  // namespace
}  // namespace sentrim::app
