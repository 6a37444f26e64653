// The monitoring API through the C functions of snt_c_usage.c, against the steady board.
#include <string>

#include "simulated_board_fixture.h"
#include "snt_c_usage.h"

namespace sentrim::testing {

namespace {

using SntFromC = SimulatedBoard;

TEST_F(SntFromC, SettingsAndSystemInformation) {
    EXPECT_EQ(c_snt_system_info_size(), 1552u);
    int32_t threshold = 0;
    char version[8] = {};
    ASSERT_EQ(c_snt_settings(77, &threshold, version), 1);
    EXPECT_EQ(threshold, 77);
    EXPECT_EQ(std::string(version, sizeof version), std::string("1.05A\0\0\0", 8));
}

}  // namespace

}  // namespace sentrim::testing
