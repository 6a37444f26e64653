// The sampling worker's loop and its two signals: when cycles run, which interval each wait is
// given, and how the worker ends. The waits go through a seam that records them, so no test
// waits out an interval.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sampling_settings.h"
#include "sampling_worker.h"
#include "worker_signals.h"

namespace sentrim::app {
namespace {

using std::chrono::milliseconds;

// A bound for a test that would otherwise hang; the expected events come at once.
constexpr auto kHangGuard = std::chrono::seconds(20);

// Counts cycles and runs a test's action in each; records every wait and its outcome.
class WorkerProbe {
  public:
    // The action of cycle n (1-based), run on the worker thread.
    std::function<void(int)> onCycle = [](int) {};
    // Replaces the outcome of wait n (1-based) without waiting; nullopt waits for real.
    std::function<std::optional<WaitOutcome>(int)> scriptedWait = [](int) { return std::nullopt; };

    // The number is taken under the lock, but the action runs outside it, so an action may set
    // signals or call the probe's own accessors without deadlocking. Because the count rises
    // before the action runs, a waiter that sees cycle n knows it has begun, not that its action
    // is over.
    void cycle() {
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            number = ++cycles_;
        }
        onCycle(number);
        changed_.notify_all();
    }

    // The interval is recorded before the wait starts and the outcome after it returns, so while
    // the worker is blocked intervals_ is one entry longer than outcomes_. The lists match up
    // again only once the worker has ended, which is why tests compare them after a join.
    WaitOutcome wait(WorkerSignals& workerSignals, milliseconds interval) {
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            intervals_.push_back(interval.count());
            number = static_cast<int>(intervals_.size());
        }
        const auto scripted = scriptedWait(number);
        // The lock is not held here: a real wait can last the whole interval, and the test thread
        // would be stuck in every accessor. A scripted outcome skips the signals altogether, so a
        // pending wake or stop stays pending.
        const WaitOutcome outcome = scripted ? *scripted : workerSignals.wait(interval);
        std::lock_guard lock(mutex_);
        outcomes_.push_back(outcome);
        return outcome;
    }

    void ended(bool workerFinished) {
        std::lock_guard lock(mutex_);
        endedSawFinished_ = workerFinished;
        ++endings_;
        changed_.notify_all();
    }

    // Returns false if the guard time runs out first. The predicate is tested before sleeping, so
    // a cycle that ran before this call is not missed.
    bool waitForCycles(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return cycles_ >= count; });
    }

    int cycles() const {
        std::lock_guard lock(mutex_);
        return cycles_;
    }
    std::vector<int64_t> intervals() const {
        std::lock_guard lock(mutex_);
        return intervals_;
    }
    std::vector<WaitOutcome> outcomes() const {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }
    int endings() const {
        std::lock_guard lock(mutex_);
        return endings_;
    }
    bool endedSawFinished() const {
        std::lock_guard lock(mutex_);
        return endedSawFinished_;
    }

  private:
    // Guards the counters and lists below, and is mutable so that the const accessors can lock it.
    // It does not cover onCycle and scriptedWait, which the worker thread reads unlocked; set them
    // before start().
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int cycles_ = 0;
    // Milliseconds, one entry for each wait begun; the size after an insertion is also the 1-based
    // number of that wait.
    std::vector<int64_t> intervals_;
    std::vector<WaitOutcome> outcomes_;
    int endings_ = 0;
    bool endedSawFinished_ = false;
};

class SamplingWorkerTest : public ::testing::Test {
  protected:
    // The callbacks capture the fixture, so the worker must be gone before the fixture is; each
    // test keeps it in a local pointer for that reason. The ending callback reads worker_, which
    // is filled in only after construction, so start() must come after this method returns.
    std::unique_ptr<SamplingWorker> makeWorker() {
        auto worker = std::make_unique<SamplingWorker>(
            signals_, settings_, [this] { probe_.cycle(); },
            [this] { probe_.ended(worker_->finished()); },
            [this](WorkerSignals& workerSignals, milliseconds interval) {
                return probe_.wait(workerSignals, interval);
            });
        worker_ = worker.get();
        return worker;
    }

    WorkerSignals signals_;
    // The worker sees later changes to this object, which lets a test alter the interval while the
    // worker runs.
    SamplingSettings settings_;
    WorkerProbe probe_;
    SamplingWorker* worker_ = nullptr;  // the worker the ending reports on
};

// The first wait ends at once with kWake and cycle 1 runs; the second blocks until setStop() and
// gives kStop. That makes two waits but one cycle. With 300000 ms, far beyond the 20 s guard, no
// timeout can add another cycle.
TEST_F(SamplingWorkerTest, FirstCycleRunsAtOnceAndStopEndsTheWorkerWithExitCodeOne) {
    settings_.intervalMs = 300000;
    auto worker = makeWorker();
    EXPECT_FALSE(worker->started());
    worker->start();
    ASSERT_TRUE(probe_.waitForCycles(1));
    EXPECT_TRUE(worker->started());

    signals_.setStop();
    worker->join();
    EXPECT_TRUE(worker->finished());
    EXPECT_EQ(worker->exitCode(), SamplingWorker::kStoppedExitCode);
    EXPECT_EQ(probe_.cycles(), 1);
    EXPECT_EQ(probe_.outcomes(),
              (std::vector<WaitOutcome>{WaitOutcome::kWake, WaitOutcome::kStop}));
    EXPECT_EQ(probe_.intervals(), (std::vector<int64_t>{300000, 300000}));
    EXPECT_EQ(probe_.endings(), 1);
    EXPECT_TRUE(probe_.endedSawFinished());
}

// Wait 1 gets the default of 1000. Cycle 1 stores 5000 and wakes, so wait 2 gets 5000 and returns
// at once; cycle 2 stores 60000 and stops, so wait 3 gets 60000. The writes happen on the worker
// thread, between its own waits.
TEST_F(SamplingWorkerTest, IntervalIsReadAfreshBeforeEveryWait) {
    probe_.onCycle = [this](int cycle) {
        if (cycle == 1) {
            settings_.intervalMs = 5000;
            signals_.setWake();
        } else {
            settings_.intervalMs = 60000;
            signals_.setStop();
        }
    };
    auto worker = makeWorker();
    worker->start();
    worker->join();  // the second cycle sets the stop signal
    EXPECT_EQ(probe_.intervals(), (std::vector<int64_t>{1000, 5000, 60000}));
    EXPECT_EQ(probe_.cycles(), 2);
}

// A stop set before the thread exists is kept, so the first wait returns kStop and not even the
// initial cycle runs.
TEST_F(SamplingWorkerTest, StopWinsOverAPendingWake) {
    signals_.setStop();  // the worker sets the wake signal itself before its first wait
    auto worker = makeWorker();
    worker->start();
    worker->join();
    EXPECT_EQ(probe_.cycles(), 0);
    EXPECT_EQ(probe_.outcomes(), std::vector<WaitOutcome>{WaitOutcome::kStop});
    EXPECT_EQ(worker->exitCode(), SamplingWorker::kStoppedExitCode);
}

// The wakes arrive while nobody is waiting and must not be lost: wait 2 returns kWake for them,
// cycle 2 sets the stop, and wait 3 returns kStop.
TEST_F(SamplingWorkerTest, WakesDuringACycleLeaveExactlyOneMoreCycle) {
    probe_.onCycle = [this](int cycle) {
        if (cycle == 1) {
            signals_.setWake();
            signals_.setWake();
            signals_.setWake();
        } else {
            signals_.setStop();
        }
    };
    auto worker = makeWorker();
    worker->start();
    worker->join();
    EXPECT_EQ(probe_.cycles(), 2);
    EXPECT_EQ(probe_.outcomes(), (std::vector<WaitOutcome>{WaitOutcome::kWake, WaitOutcome::kWake,
                                                           WaitOutcome::kStop}));
}

// Wait 1 is real and returns the initial wake. Wait 2 is scripted as a timeout, which leads to
// cycle 2, and wait 3 as a failure, which ends the worker without a third cycle and with its own
// exit code.
TEST_F(SamplingWorkerTest, ATimedOutWaitRunsACycleAndAFailedWaitEndsTheWorker) {
    probe_.scriptedWait = [](int wait) -> std::optional<WaitOutcome> {
        if (wait == 2) {
            return WaitOutcome::kTimeout;
        }
        if (wait == 3) {
            return WaitOutcome::kFailed;
        }
        return std::nullopt;
    };
    auto worker = makeWorker();
    worker->start();
    worker->join();
    EXPECT_EQ(probe_.cycles(), 2);
    EXPECT_EQ(probe_.outcomes(),
              (std::vector<WaitOutcome>{WaitOutcome::kWake, WaitOutcome::kTimeout,
                                        WaitOutcome::kFailed}));
    EXPECT_TRUE(worker->finished());
    EXPECT_EQ(worker->exitCode(), SamplingWorker::kFailedWaitExitCode);
}

// The destructor has to stop the thread and also wait for it: the ending must already be counted
// when the scope closes. Waiting for cycle 1 first puts the worker past its initial wake, so the
// last outcome comes from the stop.
TEST_F(SamplingWorkerTest, DestroyingARunningWorkerStopsIt) {
    settings_.intervalMs = 300000;
    {
        auto worker = makeWorker();
        worker->start();
        ASSERT_TRUE(probe_.waitForCycles(1));
    }
    EXPECT_EQ(probe_.endings(), 1);
    EXPECT_EQ(probe_.outcomes().back(), WaitOutcome::kStop);
}

TEST(WorkerSignalsTest, SeveralSetsBeforeAWaitCountAsOne) {
    WorkerSignals workerSignals;
    workerSignals.setWake();
    workerSignals.setWake();
    EXPECT_EQ(workerSignals.wait(milliseconds(0)), WaitOutcome::kWake);
    EXPECT_EQ(workerSignals.wait(milliseconds(1)), WaitOutcome::kTimeout);
}

// Each wait consumes one signal. The stop is used up by the first wait and does not show again, so
// the second finds the wake and the third finds nothing.
TEST(WorkerSignalsTest, StopWinsAndLeavesTheWakePending) {
    WorkerSignals workerSignals;
    workerSignals.setWake();
    workerSignals.setStop();
    EXPECT_EQ(workerSignals.wait(milliseconds(0)), WaitOutcome::kStop);
    EXPECT_EQ(workerSignals.wait(milliseconds(0)), WaitOutcome::kWake);
    EXPECT_EQ(workerSignals.wait(milliseconds(0)), WaitOutcome::kTimeout);
}

TEST(WorkerSignalsTest, ASetReleasesAWaiterOnAnotherThread) {
    WorkerSignals workerSignals;
    for (const bool stop : {false, true}) {
        WaitOutcome outcome = WaitOutcome::kTimeout;
        std::thread waiter([&] {
            outcome = workerSignals.wait(std::chrono::duration_cast<milliseconds>(kHangGuard));
        });
        // Only gives the waiter a chance to block first. Either order passes, since a signal set
        // before the wait is kept, and the join makes reading outcome free of a race.
        std::this_thread::yield();
        if (stop) {
            workerSignals.setStop();
        } else {
            workerSignals.setWake();
        }
        waiter.join();
        EXPECT_EQ(outcome, stop ? WaitOutcome::kStop : WaitOutcome::kWake);
    }
}

}  // namespace
}  // namespace sentrim::app
