// The auto-reset event: a set is taken by exactly one wait, is kept until someone waits, and
// setting twice is the same as setting once.
#include "sentrim/platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "patience.h"

namespace sentrim::platform {
namespace {

using test_support::kPatience;
using namespace std::chrono_literals;

TEST(AutoResetEventTest, OneSetIsTakenByOneWait) {
    AutoResetEvent event;
    EXPECT_FALSE(event.wait(0ms));
    EXPECT_FALSE(event.wait(20ms));

    event.set();
    event.set();  // setting a set event changes nothing
    EXPECT_TRUE(event.wait(0ms));
    EXPECT_FALSE(event.wait(0ms));
}

TEST(AutoResetEventTest, StartsSetWhenAskedTo) {
    AutoResetEvent event(true);
    EXPECT_TRUE(event.wait(0ms));
    EXPECT_FALSE(event.wait(0ms));
}

TEST(AutoResetEventTest, ResetTakesBackASet) {
    AutoResetEvent event;
    event.set();
    event.reset();
    EXPECT_FALSE(event.wait(0ms));
}

TEST(AutoResetEventTest, SetBeforeTheWaitIsNotLost) {
    AutoResetEvent event;
    event.set();
    auto waiter = std::async(std::launch::async, [&event] { return event.wait(kPatience); });
    ASSERT_EQ(waiter.wait_for(kPatience * 2), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(AutoResetEventTest, SetWakesAWaiterBlockedWithoutLimit) {
    // Shared with the waiter, which is left behind rather than joined if the set never reaches
    // it, so that the test fails instead of hanging.
    struct Events {
        AutoResetEvent event;
        AutoResetEvent done;
    };
    const auto events = std::make_shared<Events>();
    std::thread waiter([events] {
        events->event.wait();
        events->done.set();
    });
    std::this_thread::sleep_for(20ms);  // lets the waiter block; the outcome does not depend on it
    events->event.set();
    const bool woken = events->done.wait(kPatience);
    if (woken) {
        waiter.join();
    } else {
        waiter.detach();
    }
    EXPECT_TRUE(woken);
    EXPECT_FALSE(events->event.wait(0ms));  // the waiter took the set
}

TEST(AutoResetEventTest, EachSetReleasesOneOfSeveralWaiters) {
    constexpr int kWaiters = 3;
    AutoResetEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (event.wait(kPatience)) {
                ++released;
            }
        });
    }
    for (int i = 0; i < kWaiters; ++i) {
        event.set();
        // The next set must not merge into this one: wait until some waiter took it.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (released != i + 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(released, i + 1);
    }
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released, kWaiters);
    EXPECT_FALSE(event.wait(0ms));
}

}  // namespace
}  // namespace sentrim::platform
