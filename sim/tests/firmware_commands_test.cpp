// Unit tests of the firmware control commands: forced statuses once, always and off, the list of
// the driver's areas, and malformed commands that change nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "control_commands.h"

namespace boardsim {
namespace {

// Returns the same instant on every call, so nothing in the state can depend on when the test
// runs.
std::chrono::system_clock::time_point fixedTime() {
    return std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}};
}

class FirmwareCommands : public testing::Test {
  protected:
    // Checks with EXPECT, so a refused line is reported with its error text and the test goes on
    // with the lines that came back.
    std::vector<std::string> ok(const std::string& line) {
        const CommandResult result = executeControlLine(state_, line);
        EXPECT_TRUE(result.ok) << line << ": " << result.error;
        return result.lines;
    }
    // The status word of a parameter read into the first area.
    uint32_t parameterRead() {
        // An area must have been allocated first, since front() of an empty list is undefined. The
        // status is word 7 of what the service call returns, and 0 when none is forced.
        const uint32_t address = state_.board.areas.list().front().address;
        return state_.board.firmware.call(FirmwareSegment::kServiceEntry,
                                          Bios32Words{BoardFirmware::kParameterRead, address, 1976},
                                          state_.board.areas)[7];
    }

    SimulatorState state_{Scenario::kSteady, fixedTime};
};

// A status forced `once` is used up by the first read, so the second read gives 0; one forced
// `always` survives repeated reads until `off`.
TEST_F(FirmwareCommands, ForcedStatusOnceAlwaysAndOff) {
    state_.board.areas.allocate(65536);
    ok("firmware status 0x11800100 1 once");
    EXPECT_EQ(parameterRead(), 1u);
    EXPECT_EQ(parameterRead(), 0u);
    ok("firmware status 0x11800100 0x86 always");
    EXPECT_EQ(parameterRead(), 0x86u);
    EXPECT_EQ(parameterRead(), 0x86u);
    ok("firmware status 0x11800100 off");
    EXPECT_EQ(parameterRead(), 0u);
}

TEST_F(FirmwareCommands, AreasAreListedInAddressOrder) {
    EXPECT_TRUE(ok("firmware areas").empty());
    state_.board.areas.allocate(65536);
    state_.board.areas.allocate(4096);
    // The second area starts where the first ends: 0x00200000 + 0x00010000 = 0x00210000.
    EXPECT_EQ(ok("firmware areas"),
              (std::vector<std::string>{"handle=0x00001001 address=0x00200000 size=0x00010000",
                                        "handle=0x00001002 address=0x00210000 size=0x00001000"}));
}

TEST_F(FirmwareCommands, MalformedCommandsFailAndChangeNothing) {
    state_.board.areas.allocate(65536);
    const char* lines[] = {
        "firmware",
        "firmware status",
        "firmware status 0x11800100",
        "firmware status 0x11800100 0 always",  // status 0 is no failure
        "firmware status 0x11800100 1 twice",
        "firmware status 0x11800100 -1 once",
        "firmware status 0x100000000 1 once",
        "firmware status x 1 once",
        "firmware status 0x11800100 1 once extra",
        "firmware areas extra",
    };
    // The status is read after each line, so a line that did force one is caught under its own
    // trace. The value 0x100000000 is one more than 32 bits can hold.
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const CommandResult result = executeControlLine(state_, line);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("usage: firmware"), std::string::npos);
        EXPECT_EQ(parameterRead(), 0u);
    }
}

}  // namespace
}  // namespace boardsim
