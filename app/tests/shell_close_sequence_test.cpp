// The close sequence: its steps in order, waiting for the worker while events keep flowing, the
// "Error" path, and running only once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <string>
#include <vector>

#include "close_sequence.h"

namespace sentrim::app {
namespace {

// Records every step; the worker's status is whatever the test makes it.
class RecordedSteps {
  public:
    CloseSteps steps() {
        return CloseSteps{
            .removeTrayIcon = [this] { log.push_back("removeTrayIcon"); },
            .setStopEvent = [this] { log.push_back("setStopEvent"); },
            .resetThermalFlag = [this] { log.push_back("resetThermalFlag"); },
            .workerStatus =
                [this] {
                    ++statusChecks;
                    return status;
                },
            .releaseEvents = [this] { log.push_back("releaseEvents"); },
            .showError = [this] { log.push_back("showError"); },
        };
    }

    std::vector<std::string> log;
    WorkerStatus status = WorkerStatus::kRunning;
    int statusChecks = 0;
};

const std::vector<std::string> kOrdinarySteps = {"removeTrayIcon", "setStopEvent",
                                                 "resetThermalFlag", "releaseEvents"};

TEST(CloseSequence, RunsItsStepsInOrderWhenTheWorkerHasEnded) {
    RecordedSteps recorded;
    recorded.status = WorkerStatus::kEnded;
    CloseSequence sequence(recorded.steps());
    EXPECT_FALSE(sequence.begun());
    EXPECT_TRUE(sequence.run());
    EXPECT_TRUE(sequence.begun());
    EXPECT_EQ(recorded.log, kOrdinarySteps);
}

TEST(CloseSequence, AnUnknownWorkerStateShowsErrorAndClosingGoesOn) {
    RecordedSteps recorded;
    recorded.status = WorkerStatus::kUnknown;
    CloseSequence sequence(recorded.steps());
    EXPECT_TRUE(sequence.run());
    EXPECT_EQ(recorded.log,
              (std::vector<std::string>{"removeTrayIcon", "setStopEvent", "resetThermalFlag",
                                        "showError", "releaseEvents"}));
}

TEST(CloseSequence, DispatchesEventsUntilTheWorkerEnds) {
    RecordedSteps recorded;
    CloseSequence sequence(recorded.steps());
    // The worker's last form update arrives as an event, then its end is announced.
    bool lastUpdateApplied = false;
    QTimer::singleShot(0, [&] { lastUpdateApplied = true; });
    QTimer::singleShot(20, [&] {
        recorded.status = WorkerStatus::kEnded;
        sequence.workerEnded();
    });
    EXPECT_TRUE(sequence.run());
    EXPECT_TRUE(lastUpdateApplied);
    EXPECT_EQ(recorded.log, kOrdinarySteps);
    // Each check follows a dispatched event; a loop that spins would check thousands of times.
    EXPECT_LT(recorded.statusChecks, 50);
}

TEST(CloseSequence, AppliesUpdatesQueuedBehindTheCloseRequest) {
    // The close request is itself a queued call, and the worker's form update was queued right
    // behind it before either ran. The wait must deliver that update rather than sleep past it.
    RecordedSteps recorded;
    CloseSequence sequence(recorded.steps());
    QObject context;
    QEventLoop loop;
    bool ran = false;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            ran = sequence.run();
            loop.quit();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            recorded.status = WorkerStatus::kEnded;
            sequence.workerEnded();
        },
        Qt::QueuedConnection);
    // Should the wait sleep past the update, this rescues it, so the case fails instead of hanging.
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        recorded.status = WorkerStatus::kEnded;
        sequence.workerEnded();
    });
    rescue.start(10000);
    loop.exec();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(rescued);
    EXPECT_EQ(recorded.log, kOrdinarySteps);
}

TEST(CloseSequence, TheAnnouncedEndStopsTheWaitEvenBeforeTheStateSaysSo) {
    RecordedSteps recorded;
    CloseSequence sequence(recorded.steps());
    QTimer::singleShot(0, &sequence, &CloseSequence::workerEnded);
    EXPECT_TRUE(sequence.run());
    EXPECT_EQ(recorded.log, kOrdinarySteps);
}

TEST(CloseSequence, ARequestWhileWaitingIsIgnored) {
    RecordedSteps recorded;
    CloseSequence sequence(recorded.steps());
    bool nestedResult = true;
    QTimer::singleShot(0, [&] { nestedResult = sequence.run(); });
    QTimer::singleShot(10, [&] {
        recorded.status = WorkerStatus::kEnded;
        sequence.workerEnded();
    });
    EXPECT_TRUE(sequence.run());
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(recorded.log, kOrdinarySteps);  // each step once
}

TEST(CloseSequence, RunsOnlyOnce) {
    RecordedSteps recorded;
    recorded.status = WorkerStatus::kEnded;
    CloseSequence sequence(recorded.steps());
    ASSERT_TRUE(sequence.run());
    EXPECT_FALSE(sequence.run());
    EXPECT_EQ(recorded.log, kOrdinarySteps);
}

}  // namespace
}  // namespace sentrim::app
