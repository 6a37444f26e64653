// The sensor readings of the monitoring API against the steady simulated board, through the
// back-end of the suite's target (snt_api_suite.h).
#include "snt_api_suite.h"

#include "kbio_api.h"

namespace sentrim::testing {

SntTarget localTarget() {
    return SntTarget{"Local", [](SimulatedBoard&) -> SessionHandle { return nullptr; }};
}

std::string sntTargetName(const ::testing::TestParamInfo<SntTarget>& info) {
    return info.param.name;
}

namespace {

TEST_P(SntApiSuite, ThermalWordSplitsIntoTemperatureAndState) {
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
        EXPECT_EQ(SNTMonitorThermal(0, session_, &state), c.temperature);
        // The thermal state stays on the board: a session never writes it.
        EXPECT_EQ(state, session_ == nullptr ? c.state : 99);
        EXPECT_EQ(SNTMonitorThermal(0, session_, nullptr), c.temperature);
    }
}

TEST_P(SntApiSuite, ProcessorHotFlagGivesState2Or3) {
    if (session_ != nullptr) {
        GTEST_SKIP() << "local only: the thermal state does not travel over a session";
    }
    command("sensor temp 1 -25");
    ASSERT_TRUE(control_->setCmos(0x85, 1));
    int32_t state = 0;
    EXPECT_EQ(SNTMonitorThermal(1, session_, &state), -25);
    EXPECT_EQ(state, 3);
    command("sensor temp 1 40");
    for (int i = 0; i < 30; ++i) {
        SNTMonitorThermal(1, session_, &state);
    }
    EXPECT_EQ(SNTMonitorThermal(1, session_, &state), 40);
    EXPECT_EQ(state, 2);
}

TEST_P(SntApiSuite, ReadingsPassEverythingToTheHardwareLibrary) {
    int32_t millivolts = 0;
    EXPECT_EQ(SNTMonitorVoltage(1, &millivolts, session_), 1);
    EXPECT_EQ(millivolts, 12000);

    // Locally selector 3 is not checked by the API: the hardware library reads the reference
    // (bit 1) and then asks the driver for selector 3, which the board does not have. A session
    // has no request for it and refuses it before anything reaches the board.
    takeLog();
    EXPECT_EQ(SNTMonitorVoltage(3, &millivolts, session_), 0);
    const auto log = takeLog();
    if (session_ == nullptr) {
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].code, IOCTL_KBIO_READ_VOLTAGE);
        EXPECT_EQ(log[1].input.at(0), 3);
    } else {
        EXPECT_TRUE(log.empty());
    }

    int32_t speed = 0, status = 0;
    command("sensor raw fan 0 0xFFFF");
    EXPECT_EQ(SNTGetFanSpeed(0, &speed, &status, session_), 1);
    EXPECT_EQ(status, 0);
    command("sensor raw fan 0 0");
    EXPECT_EQ(SNTGetFanSpeed(0, &speed, &status, session_), 0);
    if (session_ == nullptr) {
        EXPECT_EQ(SNTGetFanSpeed(3, &speed, &status, session_), 1);  // the board's empty header
        EXPECT_EQ(status, 0);
    } else {
        status = 7;
        EXPECT_EQ(SNTGetFanSpeed(3, &speed, &status, session_), 0);  // fan 3 has no request
        EXPECT_EQ(status, 7);
    }
}

TEST_P(SntApiSuite, ThermalFailureLeavesTheStateAlone) {
    command("sensor refuse thermal 1 on");
    int32_t state = 2;
    EXPECT_EQ(SNTMonitorThermal(1, session_, &state), -1);
    EXPECT_EQ(state, 2);
}

}  // namespace

}  // namespace sentrim::testing
