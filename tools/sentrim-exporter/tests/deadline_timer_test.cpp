#include "deadline_timer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sentrim::exporter {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineTimer::Clock;

// What the timer's tasks did, in order, for the test thread to wait on.
class Calls {
  public:
    std::function<void()> task(int id) {
        return [this, id] {
            std::lock_guard lock(mutex_);
            ids_.push_back(id);
            changed_.notify_all();
        };
    }
    // The ids called once `count` calls came (within a bound), else those that came.
    std::vector<int> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return ids_.size() >= count; });
        return ids_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> ids_;
};

TEST(DeadlineTimer, TasksRunInDeadlineOrderAndCancelledOnesNever) {
    Calls calls;
    DeadlineTimer timer;
    const Clock::time_point now = Clock::now();
    timer.at(now + 60ms, calls.task(3));
    const DeadlineTimer::Id cancelled = timer.at(now + 40ms, calls.task(99));
    timer.at(now + 20ms, calls.task(2));
    timer.at(now - 1s, calls.task(1));  // passed already: at once
    timer.cancel(cancelled);
    timer.cancel(cancelled);  // harmless again
    EXPECT_EQ(calls.waitFor(3), (std::vector<int>{1, 2, 3}));
}

// The task the timer waits for is cancelled during the wait, again and again: the timer goes on
// to the next one (it once kept a reference into the cancelled entry while waiting).
TEST(DeadlineTimer, CancellingTheTaskWaitedForLeavesTheOthers) {
    Calls calls;
    DeadlineTimer timer;
    for (int round = 0; round < 5; ++round) {
        const DeadlineTimer::Id first = timer.at(Clock::now() + 40ms, calls.task(-1));
        timer.at(Clock::now() + 50ms, calls.task(round));
        std::this_thread::sleep_for(10ms);  // the timer waits for `first` by now
        timer.cancel(first);
        EXPECT_EQ(calls.waitFor(round + 1).back(), round);
    }
    EXPECT_EQ(calls.waitFor(5), (std::vector<int>{0, 1, 2, 3, 4}));
}

// Tasks still waiting when the timer ends are dropped without being called.
TEST(DeadlineTimer, EndingDropsWaitingTasks) {
    Calls calls;
    {
        DeadlineTimer timer;
        timer.at(Clock::now() + 1h, calls.task(1));
    }
    EXPECT_TRUE(calls.waitFor(0).empty());
}

}  // namespace
}  // namespace sentrim::exporter
