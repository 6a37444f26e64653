// The watchdog time and the power exports of libkbio against a real simulator: the stored
// WatchDogTimeValue as the simulator's control channel shows it, the power-off and
// power-management requests, their refusals and the driver-absent results, and what a board that
// is off answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kbio_api.h"
#include "power_board_fixture.h"

namespace {

using sentrim::testing::PowerBoard;

// Adds nothing to the fixture. The tests pair each return value with what the control channel or
// the request log shows, so a call that reports success without effect is caught.
class KbioPower : public PowerBoard {};

TEST_F(KbioPower, TheWatchdogTimeIsStoredInTheSettingsKey) {
    struct Step {
        const char* name;
        int32_t operation;
        uint32_t value;
        int32_t result;
        const char* stored;  // as "registry watchdog-time" shows it afterwards
    };
    // The steps share one stored value, so their order matters. Operation 4 stores and returns the
    // value; 8 returns the stored one and ignores its argument, so 123 still gives 0. As a signed
    // result 0xFFFFFFFE is -2; 0xFFFFFFFF would be -1, the same as a missing value.
    const Step steps[] = {
        {"read before any write: the value is missing", 8, 0, -1, "none"},
        {"an unknown operation", 5, 30, -1, "none"},
        {"write 30", 4, 30, 30, "30"},
        {"read 30", 8, 0, 30, "30"},
        {"operation 5 leaves the value untouched", 5, 99, -1, "30"},
        {"write 0", 4, 0, 0, "0"},
        {"read 0", 8, 123, 0, "0"},
        {"the largest value comes back as the same 32 bits", 4, 0xFFFFFFFE, -2, "4294967294"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(KBIO_WatchDogTimer(step.operation, step.value), step.result);
        const auto lines = control_->command("registry watchdog-time");
        ASSERT_TRUE(lines.has_value()) << control_->error();
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_EQ(lines->front(), step.stored);
    }
}

TEST_F(KbioPower, AValueThatCannotBeReadGives0) {
    ASSERT_EQ(KBIO_WatchDogTimer(4, 30), 30);
    const std::string file = sim_.root() +
                             "/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/Kbio/"
                             "Parameters/WatchDogTimeValue";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the next call reads it.
    std::ofstream(file, std::ios::trunc) << "REG_SZ\nthirty\n";
    // A value of the wrong type gives 0, unlike a missing one, which gives -1.
    EXPECT_EQ(KBIO_WatchDogTimer(8, 0), 0);
}

TEST_F(KbioPower, PowerManagementRecordsItsFlag) {
    EXPECT_EQ(power("power-management"), "none");
    EXPECT_EQ(KBIO_EnablePowerManagement(1), 1);
    EXPECT_EQ(power("power-management"), "1");
    // The flag is passed on as 32 raw bits: -1 becomes four 0xFF bytes, shown unsigned as
    // 4294967295.
    EXPECT_EQ(KBIO_EnablePowerManagement(-1), 1);
    EXPECT_EQ(power("power-management"), "4294967295");
    const auto log = takeLog();
    // Calling back() on an empty log would be undefined, so the test stops here in that case.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().code, IOCTL_KBIO_ENABLE_POWER_MANAGEMENT);
    EXPECT_EQ(log.back().input, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(KbioPower, ABoardSwitchedOffAnswersNothingUntilItIsSwitchedOn) {
    takeLog();
    EXPECT_EQ(KBIO_EmergencyPowerOff(), 1);
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, IOCTL_KBIO_EMERGENCY_POWER_OFF);
    EXPECT_EQ(log[0].inputLength, 0u);
    EXPECT_EQ(power("state"), "off");
    EXPECT_EQ(KBIO_DumpCmosData(0x0A), -1);
    EXPECT_EQ(KBIO_EnablePowerManagement(1), 0);
    // With the board off, even a repeated power-off is refused, where the first one returned 1.
    EXPECT_EQ(KBIO_EmergencyPowerOff(), 0);
    command("power on");
    EXPECT_EQ(power("state"), "on");
    // Bit 7 of this clock register is the update-in-progress flag, which comes and goes by itself,
    // so it is masked out.
    EXPECT_EQ(KBIO_DumpCmosData(0x0A) & 0x7F, 0x26);
}

// Each test runs in a process of its own, so the channel is not open before the first call.
TEST_F(KbioPower, AnAbsentDriverGivesMinus1AndARefusal0) {
    // The lambdas capture nothing and so convert to plain function pointers, which lets one loop
    // drive calls with different arguments.
    struct Case {
        const char* name;
        int32_t (*call)();
        uint32_t code;
    };
    const Case cases[] = {
        {"power off", [] { return KBIO_EmergencyPowerOff(); }, IOCTL_KBIO_EMERGENCY_POWER_OFF},
        {"power management", [] { return KBIO_EnablePowerManagement(1); },
         IOCTL_KBIO_ENABLE_POWER_MANAGEMENT},
    };
    // The absent case has to run first: it needs a channel that no earlier call has opened.
    command("driver absent");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), -1);
    }
    command("driver present");
    EXPECT_TRUE(takeLog().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal is used up by one request, so it is set again for each case.
        command("refuse " + std::to_string(c.code) + " once");
        EXPECT_EQ(c.call(), 0);
    }
    // A refused request must leave no trace: the board is still on and no flag was recorded.
    EXPECT_EQ(power("state"), "on");
    EXPECT_EQ(power("power-management"), "none");
}

}  // namespace
