// Setting the system clock from the real-time clock, on a scripted driver and a recording clock:
// the wait for the update-in-progress bit and its bound, the BCD decoding, the order of the
// reads, and the privilege's outcomes. No test touches the machine's clock.
#include "rtc_clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "kbio_api.h"
#include "scripted_driver.h"
#include "sentrim/platform/byte_order.h"

namespace {

using namespace sentrim::kbio;
using sentrim::kbio::test_support::ScriptedDriver;

class RecordingClock : public SystemTime {
  public:
    bool canEnable = true;
    bool canDisable = true;
    std::vector<std::string> calls;
    std::optional<LocalTime> set;

    bool enablePrivilege() override {
        calls.push_back("enable");
        return canEnable;
    }
    bool disablePrivilege() override {
        calls.push_back("disable");
        return canDisable;
    }
    void setLocalTime(const LocalTime& time) override {
        calls.push_back("set");
        set = time;
    }
};

// CMOS answers: status register A takes its answers in turn (the last one repeats), the other
// registers answer from a map; an index missing from it fails.
class RtcOnScriptedDriver : public ::testing::Test {
  protected:
    std::vector<uint8_t> statusA{0x26};
    std::map<uint32_t, uint8_t> registers{{0x00, 0x30}, {0x02, 0x59}, {0x04, 0x23}, {0x07, 0x31},
                                          {0x08, 0x12}, {0x09, 0x07}, {0x32, 0x20}};
    std::vector<uint32_t> reads;

    ScriptedDriver driver_{[this](uint32_t code, std::span<const uint8_t> input,
                                  std::span<uint8_t> output) -> DeviceResult {
        if (code != IOCTL_KBIO_READ_CMOS || input.size() != 4) {
            return {false, 0, EINVAL};
        }
        const uint32_t index = sentrim::platform::loadLe32(input.data());
        reads.push_back(index);
        uint8_t value = 0;
        if (index == 0x0A) {
            if (statusA.empty()) {
                return {false, 0, EIO};
            }
            value = statusA.front();
            if (statusA.size() > 1) {
                statusA.erase(statusA.begin());
            }
        } else if (const auto it = registers.find(index); it != registers.end()) {
            value = it->second;
        } else {
            return {false, 0, EIO};
        }
        const uint8_t word[4] = {value, 0, 0, 0};
        return ScriptedDriver::reply(word, output);
    }};
    ProcessState state_{driver_};
    RecordingClock clock_;
};

TEST_F(RtcOnScriptedDriver, DecodesEachRegisterAsTwoBcdDigits) {
    struct Case {
        const char* name;
        std::map<uint32_t, uint8_t> changed;
        LocalTime expected;
    };
    const Case cases[] = {
        {"century 0x20 and year 0x07 give 2007, minutes 0x59 give 59",
         {},
         {2007, 12, 31, 23, 59, 30}},
        {"century 0x19, year 0x99", {{0x32, 0x19}, {0x09, 0x99}}, {1999, 12, 31, 23, 59, 30}},
        {"every digit zero",
         {{0x00, 0}, {0x02, 0}, {0x04, 0}, {0x07, 0x01}, {0x08, 0x01}},
         {2007, 1, 1, 0, 0, 0}},
        {"a nibble above 9 counts as it stands", {{0x00, 0x0A}}, {2007, 12, 31, 23, 59, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [index, value] : c.changed) {
            registers[index] = value;
        }
        clock_.set.reset();
        EXPECT_EQ(adjustSystemTime(state_, clock_).value, 1);
        EXPECT_EQ(clock_.set, c.expected);
        registers = {{0x00, 0x30}, {0x02, 0x59}, {0x04, 0x23}, {0x07, 0x31},
                     {0x08, 0x12}, {0x09, 0x07}, {0x32, 0x20}};
    }
}

TEST_F(RtcOnScriptedDriver, WaitsThroughTheUpdateThenReadsTheClockInOrder) {
    statusA = {0x80, 0x80, 0x26};
    const Answer answer = adjustSystemTime(state_, clock_);
    EXPECT_EQ(answer.outcome, Outcome::kDone);
    EXPECT_EQ(reads,
              (std::vector<uint32_t>{0x0A, 0x0A, 0x0A, 0x00, 0x02, 0x04, 0x07, 0x08, 0x09, 0x32}));
    EXPECT_EQ(clock_.calls, (std::vector<std::string>{"enable", "set", "disable"}));
    // Status register A is asked alone each time; the seven clock registers travel together.
    std::vector<size_t> roundTrips;
    for (const auto& request : driver_.received()) {
        roundTrips.push_back(request.roundTrip);
    }
    EXPECT_EQ(roundTrips, (std::vector<size_t>{1, 2, 3, 4, 4, 4, 4, 4, 4, 4}));
}

TEST_F(RtcOnScriptedDriver, AClockThatNeverLeavesItsUpdateOrAFailedReadSetsNothing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> statusA;  // empty: status register A cannot be read
        std::optional<uint32_t> failing;
        int error;
    };
    const Case cases[] = {
        {"the update bit stays set past the bound", {0x80}, std::nullopt, ETIMEDOUT},
        {"status register A cannot be read", {}, std::nullopt, EIO},
        {"the century cannot be read", {0x26}, 0x32, EIO},
        {"the seconds cannot be read", {0x80, 0x26}, 0x00, EIO},
    };
    const auto saved = registers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusA = c.statusA;
        registers = saved;
        if (c.failing) {
            registers.erase(*c.failing);
        }
        clock_.calls.clear();
        const Answer answer = adjustSystemTime(state_, clock_);
        EXPECT_EQ(answer.outcome, Outcome::kRefused);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_TRUE(clock_.calls.empty());
    }
}

TEST_F(RtcOnScriptedDriver, ThePrivilegeDecidesTheResult) {
    struct Case {
        const char* name;
        bool canEnable;
        bool canDisable;
        Outcome outcome;
        int32_t value;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"enabled and dropped", true, true, Outcome::kDone, 1, {"enable", "set", "disable"}},
        {"cannot be enabled: nothing set", false, true, Outcome::kRefused, 0, {"enable"}},
        {"cannot be dropped: set, result 0",
         true,
         false,
         Outcome::kDone,
         0,
         {"enable", "set", "disable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.canEnable = c.canEnable;
        clock_.canDisable = c.canDisable;
        clock_.calls.clear();
        const Answer answer = adjustSystemTime(state_, clock_);
        EXPECT_EQ(answer.outcome, c.outcome);
        EXPECT_EQ(answer.value, c.value);
        EXPECT_EQ(clock_.calls, c.calls);
    }
}

}  // namespace
