// The offset between the board's clock and the system's, on two clocks of known offset that
// advance by a fixed step at every reading.
#include <gtest/gtest.h>

#include <cmath>

#include "clock_offset.h"

namespace {

using sentrim::tools::ClockOffset;

// The system clock starts at `start` and advances by `step` seconds at each reading of either
// clock; the board's shows the whole seconds of the system's plus `offset`, or stands at
// `stopped` when set.
class SteppingClocks : public sentrim::tools::ClockPair {
  public:
    SteppingClocks(double start, double offset, double step = 0.001)
        : now_(start), offset_(offset), step_(step) {}
    std::optional<std::time_t> boardMoment() override {
        now_ += step_;
        if (unreadable_) {
            return std::nullopt;
        }
        if (stopped_) {
            return *stopped_;
        }
        return static_cast<std::time_t>(std::floor(now_ + offset_));
    }
    double systemSeconds() override {
        now_ += step_;
        return now_ > jumpAt_ ? now_ + jump_ : now_;
    }
    // Only the readings advance it; a jump of the system clock leaves it alone.
    double steadySeconds() override { return now_; }
    std::optional<std::time_t> stopped_;
    double jump_ = 0;  // seconds the system clock is set by once now_ passes jumpAt_
    double jumpAt_ = 0;
    bool unreadable_ = false;
    double now_;

  private:
    double offset_;
    double step_;
};

// The same clock, or one a fraction of a second apart, agrees whatever the moment the
// measurement starts at: just before a tick, two whole-second readings a moment apart would
// differ by one.
TEST(ClockOffset, IsMeasuredAtTheBoardClocksTick) {
    struct Case {
        double offset;
        long long ahead;
    };
    const Case cases[] = {{0, 0},   {0.3, 0},   {-0.3, 0},    {0.7, 1},           {-0.7, -1},
                          {5.2, 5}, {-3.6, -4}, {3600, 3600}, {-86400.25, -86400}};
    for (const Case& c : cases) {
        for (const double phase : {0.0, 0.25, 0.5, 0.9985, 0.9995}) {
            SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", phase " << phase);
            SteppingClocks clocks(1'700'000'000 + phase, c.offset);
            const std::optional<ClockOffset> offset = sentrim::tools::measureClockOffset(clocks);
            ASSERT_TRUE(offset.has_value());
            EXPECT_TRUE(offset->measuredAtTick);
            EXPECT_EQ(offset->aheadSeconds, c.ahead);
        }
    }
}

TEST(ClockOffset, AStoppedBoardClockIsComparedOnceAndGivenUpOnInTime) {
    SteppingClocks clocks(1'700'000'100.4, 0);
    clocks.stopped_ = 1'700'000'000;
    const std::optional<ClockOffset> offset = sentrim::tools::measureClockOffset(clocks);
    ASSERT_TRUE(offset.has_value());
    EXPECT_FALSE(offset->measuredAtTick);
    EXPECT_EQ(offset->aheadSeconds, -100);
    EXPECT_LT(clocks.now_, 1'700'000'100.4 + sentrim::tools::kLongestTickWait + 0.01);
}

// The system clock set back meanwhile does not keep the measurement watching a stopped board
// clock: how long it watches is measured on a clock that only goes forward.
TEST(ClockOffset, AClockSetBackDoesNotProlongTheWatch) {
    SteppingClocks clocks(1'700'000'100.4, 0);
    clocks.stopped_ = 1'700'000'000;
    clocks.jump_ = -3600;
    clocks.jumpAt_ = 1'700'000'100.9;
    ASSERT_TRUE(sentrim::tools::measureClockOffset(clocks).has_value());
    EXPECT_LT(clocks.now_, 1'700'000'100.4 + sentrim::tools::kLongestTickWait + 0.01);
}

TEST(ClockOffset, AnUnreadableBoardClockGivesNone) {
    SteppingClocks clocks(1'700'000'000, 0);
    clocks.unreadable_ = true;
    EXPECT_FALSE(sentrim::tools::measureClockOffset(clocks).has_value());
}

}  // namespace
