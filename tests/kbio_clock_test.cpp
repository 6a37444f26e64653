// The clock service's operation against a real simulator's real-time clock, with a clock seam
// that records what it would set: the registers read and decoded, and the driver-absent result.
// The exported KBIO_AdjustSystemTime would set this machine's clock, so no test calls it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kbio_api.h"
#include "process_state.h"
#include "rtc_clock.h"
#include "simulated_board_fixture.h"
#include "system_time.h"

namespace {

using namespace sentrim::kbio;
using sentrim::testing::SimulatedBoard;

class RecordingClock : public SystemTime {
  public:
    std::optional<LocalTime> set;
    bool enablePrivilege() override { return true; }
    bool disablePrivilege() override { return true; }
    void setLocalTime(const LocalTime& time) override { set = time; }
};

class KbioClock : public SimulatedBoard {
  protected:
    ProcessState state_{socketDevices()};
    RecordingClock clock_;
};

TEST_F(KbioClock, TheBoardsRealTimeClockIsWhatWouldBeSet) {
    // Seconds first, so that the minute cannot roll over while the test runs.
    const std::pair<uint32_t, uint8_t> registers[] = {{0x00, 0x00}, {0x02, 0x59}, {0x04, 0x23},
                                                      {0x07, 0x31}, {0x08, 0x12}, {0x09, 0x07},
                                                      {0x32, 0x20}};
    for (const auto& [index, value] : registers) {
        ASSERT_TRUE(control_->setCmos(index, value));
    }
    takeLog();
    const Answer answer = adjustSystemTime(state_, clock_);
    ASSERT_EQ(answer.outcome, Outcome::kDone);
    EXPECT_EQ(answer.value, 1);
    ASSERT_TRUE(clock_.set.has_value());
    EXPECT_EQ(clock_.set->year, 2007);
    EXPECT_EQ(clock_.set->month, 12);
    EXPECT_EQ(clock_.set->day, 31);
    EXPECT_EQ(clock_.set->hour, 23);
    EXPECT_EQ(clock_.set->minute, 59);
    EXPECT_LT(clock_.set->second, 30);

    // Register A until no update is in progress, then the clock in its order.
    const auto log = takeLog();
    std::vector<uint32_t> indexes;
    for (const auto& request : log) {
        ASSERT_EQ(request.code, IOCTL_KBIO_READ_CMOS);
        indexes.push_back(request.input.at(0));
    }
    ASSERT_GE(indexes.size(), 8u);
    const std::vector<uint32_t> clockReads(indexes.end() - 7, indexes.end());
    EXPECT_EQ(clockReads, (std::vector<uint32_t>{0x00, 0x02, 0x04, 0x07, 0x08, 0x09, 0x32}));
    for (auto it = indexes.begin(); it != indexes.end() - 7; ++it) {
        EXPECT_EQ(*it, 0x0Au);
    }
}

TEST_F(KbioClock, WithoutTheDriverNothingIsReadOrSet) {
    command("driver absent");
    const Answer answer = adjustSystemTime(state_, clock_);
    EXPECT_EQ(answer.outcome, Outcome::kUnavailable);
    EXPECT_FALSE(clock_.set.has_value());
}

TEST_F(KbioClock, ARefusedClockReadSetsNothing) {
    command("refuse " + std::to_string(IOCTL_KBIO_READ_CMOS) + " once");
    const Answer answer = adjustSystemTime(state_, clock_);
    EXPECT_EQ(answer.outcome, Outcome::kRefused);
    EXPECT_FALSE(clock_.set.has_value());
}

}  // namespace
