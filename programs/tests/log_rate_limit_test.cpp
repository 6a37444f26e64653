/*
 * Drives LogRateLimit first with made-up times, to check exactly which lines pass and what they
 * say, then with several threads on the real clock, to check the total.
 */
#include "log_rate_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sentrim::programs {
namespace {

using namespace std::chrono_literals;

TEST(LogRateLimit, LinesOverTheLimitAreLeftOutAndCountedOnTheNextOneWritten) {
    LogRateLimit limit(3, 10s);
    const LogRateLimit::Clock::time_point start{};
    struct Step {
        LogRateLimit::Clock::duration at;
        std::optional<std::string> written;
    };
    // The refusals at 3s and 9s are both reported at 10s, exactly one window after the start. That
    // line opens a window which takes 10s, 11s and 12s, so 13s is refused and reported at 30s.
    const Step steps[] = {
        {0s, "a"},           {1s, "a"},
        {2s, "a"},           {3s, std::nullopt},  // the fourth line of the window
        {9s, std::nullopt},  {10s, "(2 similar lines left out) a"},  // a new window
        {11s, "a"},          {12s, "a"},
        {13s, std::nullopt}, {30s, "(1 similar line left out) a"},
        {31s, "a"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(limit.admit("a", start + step.at), step.written)
            << std::chrono::duration_cast<std::chrono::seconds>(step.at).count();
    }
}

// Lines from several threads at once: no more than the limit goes through in one window.
TEST(LogRateLimit, ThreadsShareTheLimit) {
    // An hour is far longer than the test runs, so all 400 calls share one window.
    LogRateLimit limit(20, 1h);
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                if (limit.admit("x")) {
                    ++written;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(written.load(), 20);
}

}  // namespace
}  // namespace sentrim::programs
