// DUZI1 backed by a machine's watchdog device: the board's own driver, its requests as the
// library sends them, and every call that reaches the (fake) device: arming with its time-out,
// keep-alives, time-out changes, the magic close, refusals of what the device cannot take, and
// the reset that no request can stop once stage two has run out.
#include "machine_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "board_watchdog.h"
#include "duzi_driver.h"
#include "fake_watchdog_device.h"
#include "sentrim/dogkit/duzi_requests.h"
#include "sentrim/platform/byte_order.h"
#include "standing_clock.h"

namespace sentrim::hostd {
namespace {

namespace duzi = sentrim::duzi;
using namespace std::chrono_literals;
using sentrim::board::BoardClock;
using sentrim::board::BoardWatchdog;
using sentrim::board::DeviceRequest;
using sentrim::board::Watchdog;
using Calls = std::vector<std::string>;

const std::string kPath = "/dev/watchdog0";

std::vector<uint8_t> word(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    sentrim::platform::storeLe32(bytes.data(), value);
    return bytes;
}

std::vector<uint8_t> preloads(uint32_t preload1, uint32_t preload2) {
    std::vector<uint8_t> in(duzi::kRequestBlockSize, 0);
    sentrim::platform::storeLe32(in.data() + duzi::kPreload1Offset, preload1);
    sentrim::platform::storeLe32(in.data() + duzi::kPreload2Offset, preload2);
    return in;
}

WatchdogClassEntry fakeEntry(int minTimeout, int maxTimeout) {
    WatchdogClassEntry entry;
    entry.name = "watchdog0";
    entry.device = FakeWatchdogDevice::kNumber;
    entry.identity = "Fake Watchdog";
    entry.minTimeout = minTimeout;
    entry.maxTimeout = maxTimeout;
    return entry;
}

class MachineWatchdogTest : public ::testing::Test {
  protected:
    // The backing as sentrim-hwd makes it, for a device whose range sysfs gives as `min`-`max`.
    void back(int minTimeout = 1, int maxTimeout = 600) {
        device_.minTimeout = minTimeout;
        device_.maxTimeout = maxTimeout;
        backing_.emplace(device_, kPath, fakeEntry(minTimeout, maxTimeout), "/nonexistent",
                         [this](const std::string& notice) { notices_.push_back(notice); });
        watchdog_.setBacking(&*backing_);
    }
    void SetUp() override { back(); }
    void TearDown() override { watchdog_.setBacking(nullptr); }

    uint32_t send(uint32_t code, std::vector<uint8_t> input = {}, uint32_t capacity = 0) {
        DeviceRequest request;
        request.code = code;
        request.input = input;
        request.outputCapacity = capacity;
        return handleWatchdogRequest(watchdog_, request).status;
    }
    // The calls the device received since the last look.
    Calls newCalls() {
        Calls calls(device_.calls.begin() + static_cast<long>(seen_), device_.calls.end());
        seen_ = device_.calls.size();
        return calls;
    }
    void step(std::chrono::milliseconds by) {
        clock_.step(by);
        clock_.runDueTimers();
    }
    // Stage one 5 s, stage two 3 s, at 1 kHz, then enable.
    void armFiveAndThree() {
        ASSERT_EQ(send(duzi::kSetPreloadValues, preloads(5000, 3000)), 0u);
        ASSERT_EQ(send(duzi::kEnable), 0u);
        ASSERT_EQ(newCalls(), (Calls{"open " + kPath, "fstat", "GETSUPPORT", "SETTIMEOUT 9"}));
    }

    FakeWatchdogDevice device_;
    std::vector<std::string> notices_;
    std::optional<MachineWatchdog> backing_;
    BoardClock clock_{sentrim::board::standingStill};
    BoardWatchdog watchdog_{clock_};
    size_t seen_ = 0;
};

TEST_F(MachineWatchdogTest, NothingIsOpenedUntilTheWatchdogIsEnabled) {
    EXPECT_EQ(send(duzi::kSetPreloadValues, preloads(5000, 3000)), 0u);
    EXPECT_EQ(send(duzi::kSetPrescaler, word(0)), 0u);
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_EQ(send(duzi::kDisable), 0u);
    EXPECT_TRUE(newCalls().empty());
    EXPECT_FALSE(device_.running);
}

TEST_F(MachineWatchdogTest, EnablingArmsTheDeviceWithBothStagesAndASecondMore) {
    armFiveAndThree();
    EXPECT_TRUE(device_.running);
    EXPECT_TRUE(backing_->armed());
    EXPECT_EQ(backing_->timeoutSeconds(), 9);
    // Requests that do not move the reset send nothing more.
    EXPECT_EQ(send(duzi::kEnable), 0u);
    EXPECT_EQ(send(duzi::kReadStatus, preloads(0, 0), duzi::kRequestBlockSize), 0u);
    step(5s);  // stage one runs out: stage two keeps the same reset
    EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kTwo);
    EXPECT_TRUE(newCalls().empty());
}

TEST_F(MachineWatchdogTest, PingsBecomeKeepAlivesFromEitherStage) {
    armFiveAndThree();
    step(2s);
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_EQ(newCalls(), Calls{"KEEPALIVE"});
    step(6s);  // into stage two
    ASSERT_EQ(watchdog_.model().stage(), Watchdog::Stage::kTwo);
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_EQ(newCalls(), Calls{"KEEPALIVE"});
    EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kOne);
}

TEST_F(MachineWatchdogTest, NewPreloadsChangeTheTimeOutWhenTheResetMoves) {
    armFiveAndThree();
    // Stage one keeps its end (5 s); the longer stage two moves the reset to 5 + 10 s.
    EXPECT_EQ(send(duzi::kSetPreloadValues, preloads(20000, 10000)), 0u);
    EXPECT_EQ(newCalls(), Calls{"SETTIMEOUT 16"});
    // The next ping loads the new stage one: 20 + 10 + 1 s.
    step(1s);
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_EQ(newCalls(), Calls{"SETTIMEOUT 31"});
    step(1s);
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_EQ(newCalls(), Calls{"KEEPALIVE"});
    // A shorter stage two brings the reset forward at once (stage one keeps its end, 20 s
    // away), the shorter stage one at the next ping.
    EXPECT_EQ(send(duzi::kSetPreloadValues, preloads(1000, 1000)), 0u);
    EXPECT_EQ(newCalls(), Calls{"SETTIMEOUT 22"});
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_EQ(newCalls(), Calls{"SETTIMEOUT 3"});
}

TEST_F(MachineWatchdogTest, DisablingOrFreeRunningClosesWithTheMagicCharacter) {
    armFiveAndThree();
    EXPECT_EQ(send(duzi::kDisable), 0u);
    EXPECT_EQ(newCalls(), (Calls{"write V", "close"}));
    EXPECT_FALSE(device_.running);
    EXPECT_FALSE(backing_->armed());

    // Free-running never resets the board: the device is disarmed as well, and not armed again
    // while the mode stays.
    ASSERT_EQ(send(duzi::kEnable), 0u);
    ASSERT_EQ(newCalls(), (Calls{"open " + kPath, "fstat", "GETSUPPORT", "SETTIMEOUT 9"}));
    EXPECT_EQ(send(duzi::kSetMode, word(1)), 0u);
    EXPECT_EQ(newCalls(), (Calls{"write V", "close"}));
    step(20s);
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_TRUE(newCalls().empty());
    EXPECT_FALSE(device_.running);
}

TEST_F(MachineWatchdogTest, StageTwoWithTheOutputDisabledDisarmsBeforeTheDeviceEnds) {
    ASSERT_EQ(send(duzi::kSetOutputEnable, word(0)), 0u);
    armFiveAndThree();
    step(7999ms);
    EXPECT_TRUE(newCalls().empty());
    step(1ms);  // stage two ends at 8 s, the device's time-out at 9 s
    EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kStopped);
    EXPECT_TRUE(watchdog_.model().buzzer());
    EXPECT_EQ(newCalls(), (Calls{"write V", "close"}));
    EXPECT_FALSE(device_.running);
}

TEST_F(MachineWatchdogTest, StageTwoWithTheOutputEnabledLeavesTheDeviceToResetTheMachine) {
    armFiveAndThree();
    step(8s);
    EXPECT_EQ(watchdog_.boardResets(), 1u);
    EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kStopped);
    // Nothing may keep the device alive any more: enabling again is refused, a ping and a
    // disable send nothing.
    EXPECT_EQ(send(duzi::kEnable), static_cast<uint32_t>(EIO));
    EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kStopped);
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_EQ(send(duzi::kDisable), 0u);
    EXPECT_TRUE(newCalls().empty());
    EXPECT_TRUE(device_.running);
    backing_.reset();  // the daemon stops
    EXPECT_EQ(newCalls(), Calls{"close"});
    EXPECT_TRUE(device_.running);
}

TEST_F(MachineWatchdogTest, AStopWhileArmedLeavesTheDeviceCounting) {
    armFiveAndThree();
    backing_.reset();
    EXPECT_EQ(newCalls(), Calls{"close"});
    EXPECT_TRUE(device_.running);
    ASSERT_FALSE(notices_.empty());
    EXPECT_NE(notices_.back().find("resets the machine within 9 s"), std::string::npos)
        << notices_.back();
}

struct RangeCase {
    const char* what;
    int minTimeout;
    int maxTimeout;
    uint32_t prescaler;
    uint32_t preload1;
    uint32_t preload2;
    uint32_t status;      // of the preload request
    const char* timeout;  // the time-out the enable sets, when taken
};

class MachineWatchdogRange : public MachineWatchdogTest,
                             public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MachineWatchdogRange, PreloadsTheDeviceCannotTakeAreRefusedLikeValuesOutOfRange) {
    const RangeCase& row = GetParam();
    back(row.minTimeout, row.maxTimeout);
    ASSERT_EQ(send(duzi::kSetPrescaler, word(row.prescaler)), 0u);
    EXPECT_EQ(send(duzi::kSetPreloadValues, preloads(row.preload1, row.preload2)), row.status);
    if (row.status != 0) {
        // Unchanged, and the device never heard of it.
        EXPECT_EQ(watchdog_.model().preload(1), Watchdog::kPreloadMax);
        EXPECT_TRUE(newCalls().empty());
        return;
    }
    ASSERT_EQ(send(duzi::kEnable), 0u);
    EXPECT_EQ(newCalls(), (Calls{"open " + kPath, "fstat", "GETSUPPORT", row.timeout}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MachineWatchdogRange,
    ::testing::Values(
        RangeCase{"AtTheLargest", 1, 600, 0, 300000, 299000, 0, "SETTIMEOUT 600"},
        RangeCase{"OneSecondTooLong", 1, 600, 0, 300000, 299001, EINVAL, nullptr},
        RangeCase{"LongPreloadsAt1kHz", 1, 600, 0, 0xFFFFF, 0x80000, EINVAL, nullptr},
        RangeCase{"LargestPreloadsAt1MHz", 1, 600, 1, 0xFFFFF, 0xFFFFF, 0, "SETTIMEOUT 4"},
        RangeCase{"BelowTheSmallestTakesTheSmallest", 5, 600, 1, 1000, 1000, 0, "SETTIMEOUT 5"},
        RangeCase{"PartsOfASecondRoundUp", 1, 600, 1, 1000, 1000, 0, "SETTIMEOUT 2"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.what; });

TEST_F(MachineWatchdogTest, APrescalerThatStretchesTheStagesBeyondTheDeviceIsRefused) {
    ASSERT_EQ(send(duzi::kSetPrescaler, word(1)), 0u);
    ASSERT_EQ(send(duzi::kSetPreloadValues, preloads(0xFFFFF, 0xFFFFF)), 0u);
    EXPECT_EQ(send(duzi::kSetPrescaler, word(0)), static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(watchdog_.model().prescaler(), Watchdog::Prescaler::k1MHz);
    // The power-up preloads at 1 kHz (about 35 minutes) are more than this device takes.
    back();
    watchdog_.model() = Watchdog();
    EXPECT_EQ(send(duzi::kEnable), static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kStopped);
    EXPECT_TRUE(newCalls().empty());
}

TEST_F(MachineWatchdogTest, AnEnableTheDeviceCannotFollowFailsAndLeavesItStopped) {
    struct Case {
        const char* what;
        int openError;
        std::optional<int> takes;
        bool canSetTimeout;
        dev_t opened;
        uint32_t status;
        Calls calls;
    };
    const Calls armedThenDisarmed = {"open " + kPath, "fstat",   "GETSUPPORT",
                                     "SETTIMEOUT 9",  "write V", "close"};
    const Case cases[] = {
        {"another owner",
         EBUSY,
         std::nullopt,
         true,
         FakeWatchdogDevice::kNumber,
         EBUSY,
         {"open " + kPath}},
        {"no such device",
         ENODEV,
         std::nullopt,
         true,
         FakeWatchdogDevice::kNumber,
         ENODEV,
         {"open " + kPath}},
        {"a shorter time-out taken", 0, 8, true, FakeWatchdogDevice::kNumber, EINVAL,
         armedThenDisarmed},
        {"no time-out setting", 0, std::nullopt, false, FakeWatchdogDevice::kNumber, EINVAL,
         armedThenDisarmed},
        // Replaced after the check: not a watchdog, so no magic character is written to it.
        {"another device opened",
         0,
         std::nullopt,
         true,
         makedev(1, 3),
         ENODEV,
         {"open " + kPath, "fstat", "close"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        device_ = FakeWatchdogDevice();
        seen_ = 0;
        back();
        device_.openError = row.openError;
        device_.takes = row.takes;
        device_.canSetTimeout = row.canSetTimeout;
        device_.openedNumber = row.opened;
        watchdog_.model() = Watchdog();
        ASSERT_EQ(send(duzi::kSetPreloadValues, preloads(5000, 3000)), 0u);
        EXPECT_EQ(send(duzi::kEnable), row.status);
        EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kStopped);
        EXPECT_EQ(newCalls(), row.calls);
        EXPECT_FALSE(backing_->armed());
        EXPECT_FALSE(device_.isOpen);
    }
}

TEST_F(MachineWatchdogTest, ALockedWatchdogIsStillKeptAliveAndCannotBeDisarmed) {
    armFiveAndThree();
    ASSERT_EQ(send(duzi::kLockDevice), 0u);
    EXPECT_EQ(send(duzi::kDisable), static_cast<uint32_t>(EPERM));
    step(1s);
    EXPECT_EQ(send(duzi::kPing, preloads(0, 0)), 0u);
    EXPECT_EQ(newCalls(), Calls{"KEEPALIVE"});
    EXPECT_TRUE(device_.running);
}

}  // namespace
}  // namespace sentrim::hostd
