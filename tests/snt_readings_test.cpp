// The three local readings of libsnt against the steady simulated board, and the session
// argument's checks.
#include "kbio_api.h"
#include "simulated_board_fixture.h"
#include "snt_api.h"

namespace {

using SntReadings = sentrim::testing::SimulatedBoard;

TEST_F(SntReadings, ThermalWordSplitsIntoTemperatureAndState) {
    struct Case {
        const char* raw;
        int32_t temperature;
        int32_t state;  // 99: not written
    };
    const Case cases[] = {
        {"0xC000001E", 30, 3},  {"0x400000E7", -25, 1}, {"0x00000028", 40, 0},
        {"0x800000FF", -1, 99}, {"0x000000FF", -1, 99}, {"0x0000007F", 127, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        command(std::string("sensor raw thermal 0 ") + c.raw);
        int32_t state = 99;
        EXPECT_EQ(SNTMonitorThermal(0, nullptr, &state), c.temperature);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(SNTMonitorThermal(0, nullptr, nullptr), c.temperature);
    }
}

TEST_F(SntReadings, ProcessorHotFlagGivesState2Or3) {
    command("sensor temp 1 -25");
    ASSERT_TRUE(control_->setCmos(0x85, 1));
    int32_t state = 0;
    EXPECT_EQ(SNTMonitorThermal(1, nullptr, &state), -25);
    EXPECT_EQ(state, 3);
    command("sensor temp 1 40");
    for (int i = 0; i < 30; ++i) {
        SNTMonitorThermal(1, nullptr, &state);
    }
    EXPECT_EQ(SNTMonitorThermal(1, nullptr, &state), 40);
    EXPECT_EQ(state, 2);
}

TEST_F(SntReadings, LocalReadingsPassEverythingToTheHardwareLibrary) {
    int32_t millivolts = 0;
    EXPECT_EQ(SNTMonitorVoltage(1, &millivolts, nullptr), 1);
    EXPECT_EQ(millivolts, 12000);

    // Selector 3 is not checked here: the library reads the reference (bit 1) and then asks the
    // driver for selector 3, which the board does not have.
    takeLog();
    EXPECT_EQ(SNTMonitorVoltage(3, &millivolts, nullptr), 0);
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].code, IOCTL_KBIO_READ_VOLTAGE);
    EXPECT_EQ(log[1].input.at(0), 3);

    int32_t speed = 0, status = 0;
    command("sensor raw fan 0 0xFFFF");
    EXPECT_EQ(SNTGetFanSpeed(0, &speed, &status, nullptr), 1);
    EXPECT_EQ(status, 0);
    command("sensor raw fan 0 0");
    EXPECT_EQ(SNTGetFanSpeed(0, &speed, &status, nullptr), 0);
    EXPECT_EQ(SNTGetFanSpeed(3, &speed, &status, nullptr), 1);  // the board's empty header
    EXPECT_EQ(status, 0);
}

TEST_F(SntReadings, ThermalFailureLeavesTheStateAlone) {
    command("sensor refuse thermal 1 on");
    int32_t state = 2;
    EXPECT_EQ(SNTMonitorThermal(1, nullptr, &state), -1);
    EXPECT_EQ(state, 2);
}

// Until sessions exist, a session argument fails without touching the board or the outputs.
TEST_F(SntReadings, SessionArgumentFailsWithoutSending) {
    int socketVariable = -1;
    SessionHandle session = &socketVariable;
    int32_t value = 7, status = 7;
    takeLog();
    EXPECT_EQ(SNTMonitorVoltage(1, &value, session), 0);
    EXPECT_EQ(SNTMonitorVoltage(3, &value, session), 0);
    EXPECT_EQ(SNTMonitorThermal(2, session, &status), 0);
    EXPECT_EQ(SNTMonitorThermal(1, session, &status), -1);
    EXPECT_EQ(SNTGetFanSpeed(3, &value, &status, session), 0);
    EXPECT_EQ(SNTGetFanSpeed(0, &value, &status, session), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(takeLog().empty());
}

}  // namespace
