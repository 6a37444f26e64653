// The monitoring API's suite registered over each back-end this library has, and a session
// argument while the library has no session transport.
#include "snt_api_suite.h"

namespace sentrim::testing {

INSTANTIATE_TEST_SUITE_P(Backends, SntApiSuite, ::testing::Values(localTarget()), sntTargetName);

namespace {

using SntUnconnectedSession = SimulatedBoard;

// A session argument fails without touching the board or the outputs.
TEST_F(SntUnconnectedSession, FailsWithoutSending) {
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

}  // namespace sentrim::testing
