/*
 * Drives the text commands that change the disks of a simulated board. Each line goes through
 * executeDiskCommand, which acts on the fixture's parts and returns either output lines or an
 * error message. The tests then look at the result twice, in the listing and in the disk object
 * itself. State carries over from one command to the next within a test, so the order of lines
 * matters there, while each test starts with a fresh steady board.
 */
#include "disk_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "board_server_state.h"
#include "control_commands.h"
#include "standing_clock.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

class DiskCommands : public ::testing::Test {
  protected:
    // Runs a line that must succeed and returns its output lines.
    std::vector<std::string> ok(const std::string& line) {
        // An EXPECT is used here because ASSERT cannot leave a function that returns a value; a
        // failed line is reported and the test goes on.
        const CommandResult result = executeDiskCommand(parts_, line);
        EXPECT_TRUE(result.ok) << line << ": " << result.error;
        EXPECT_TRUE(result.error.empty());
        return result.lines;
    }

    // Runs a line that must fail and returns its message.
    std::string error(const std::string& line) {
        const CommandResult result = executeDiskCommand(parts_, line);
        EXPECT_FALSE(result.ok) << line;
        EXPECT_TRUE(result.lines.empty());
        return result.error;
    }

    // Returns the slot by reference, not the disk, so a test can see an empty slot and later
    // commands show through it.
    std::optional<AtaDisk>& disk(unsigned drive) { return parts_.disks[drive]; }

    SimulatedParts parts_{Scenario::kSteady};
};

TEST_F(DiskCommands, DefaultBoardListsDrivesZeroAndOne) {
    EXPECT_EQ(ok("disk list"),
              (std::vector<std::string>{
                  "0 model=KELVANE KH7500-500 temperature=35 identify=answer version=answer",
                  "1 model=ORBISK ON-1000 HDD temperature=38 identify=answer version=answer"}));
}

TEST_F(DiskCommands, AddAndRemoveChangeWhichDrivesArePresent) {
    ok("disk add 4");
    ASSERT_TRUE(disk(4).has_value());
    EXPECT_EQ(disk(4)->identity(), AtaDisk(4, Scenario::kSteady).identity());
    ok("disk remove 0");
    EXPECT_FALSE(disk(0).has_value());
    EXPECT_EQ(ok("disk list"),
              (std::vector<std::string>{
                  "1 model=ORBISK ON-1000 HDD temperature=38 identify=answer version=answer",
                  "4 model=TAVREN TD320A temperature=40 identify=answer version=answer"}));
    // A drive added again starts from its default disk.
    ok("disk temperature 1 70");
    // Removal drops the disk with its changed temperature of 70, so the added one reads the
    // default 38 again.
    ok("disk remove 1");
    ok("disk add 1");
    EXPECT_EQ(disk(1)->temperature(), 38);
}

TEST_F(DiskCommands, AddTakesTheRestOfTheLineAsTheModel) {
    // Blanks before and after the model are cut, the tab included, but the double space inside it
    // stays.
    ok("disk add 2   Test  Disk 9000 \t ");
    EXPECT_EQ(disk(2)->identity().model, "Test  Disk 9000");
    ok("disk add 3 " + std::string(40, 'Q'));
    EXPECT_EQ(disk(3)->identity().model, std::string(40, 'Q'));
    EXPECT_EQ(ok("disk list")[2],
              "2 model=Test  Disk 9000 temperature=36 identify=answer version=answer");
    // A model of several words is kept whole.
    EXPECT_TRUE(executeDiskCommand(parts_, "disk add 5 A B").ok);
    EXPECT_EQ(disk(5)->identity().model, "A B");
}

TEST_F(DiskCommands, IdentifyVersionAndTemperatureShowInTheList) {
    ok("disk identify 0 silent");
    ok("disk version 1 refuse");
    // Numbers may be written in hexadecimal: 0x2A is the 42 shown in the listing below.
    ok("disk temperature 1 0x2A");
    EXPECT_EQ(ok("disk list"),
              (std::vector<std::string>{
                  "0 model=KELVANE KH7500-500 temperature=35 identify=silent version=answer",
                  "1 model=ORBISK ON-1000 HDD temperature=42 identify=answer version=refuse"}));
    EXPECT_FALSE(disk(0)->answersIdentify());
    EXPECT_FALSE(disk(1)->answersVersion());
    ok("disk identify 0 answer");
    ok("disk version 1 answer");
    EXPECT_TRUE(disk(0)->answersIdentify());
    EXPECT_TRUE(disk(1)->answersVersion());
    ok("disk temperature 0 255");
    EXPECT_EQ(disk(0)->temperature(), 255);
}

TEST_F(DiskCommands, AttributesReplaceTheWholeTable) {
    // An entry is written id:value:worst:raw with optional flags last, while SmartAttribute takes
    // the flags second. The third raw value is 2^48 - 1, the largest accepted; one more is among
    // the bad commands.
    ok("disk attributes 0 9:98:97:1234 0:0:0:0 194:40:50:281474976710655:0x22");
    const SmartTable& table = disk(0)->attributes();
    EXPECT_EQ(table[0], (SmartAttribute{9, 0, 98, 97, 1234}));
    EXPECT_EQ(table[1], SmartAttribute{});
    EXPECT_EQ(table[2], (SmartAttribute{194, 0x22, 40, 50, 0xFFFF'FFFF'FFFF}));
    // Slots that the command did not fill must be empty, so nothing of the default table shows
    // through.
    for (size_t slot = 3; slot < kSmartAttributeSlots; ++slot) {
        EXPECT_EQ(table[slot], SmartAttribute{}) << "slot " << slot;
    }
    // The temperature is the low byte of attribute 194's raw value, here 0xFF, and not its
    // normalized value 40.
    EXPECT_EQ(disk(0)->temperature(), 0xFF);

    // Thirty entries fill the table; none empties it.
    std::string full = "disk attributes 1";
    for (int id = 1; id <= 30; ++id) {
        full += " " + std::to_string(id) + ":100:100:" + std::to_string(id * 1000);
    }
    ok(full);
    EXPECT_EQ(disk(1)->attributes()[29], (SmartAttribute{30, 0, 100, 100, 30000}));
    ok("disk attributes 1");
    EXPECT_EQ(disk(1)->attributes(), SmartTable{});
    EXPECT_EQ(ok("disk list")[1],
              "1 model=ORBISK ON-1000 HDD temperature=none identify=answer version=answer");
    // Without attribute 194 there is nowhere to store a temperature, so the command fails and its
    // message names the missing attribute.
    EXPECT_NE(error("disk temperature 1 40").find("194"), std::string::npos);
}

TEST_F(DiskCommands, BadCommandsFailAndChangeNothing) {
    // One entry more than the table's thirty slots; each entry is valid by itself, so only the
    // count can make the line fail.
    std::string thirtyOne = "disk attributes 0";
    for (int i = 0; i < 31; ++i) {
        thirtyOne += " 1:1:1:1";
    }
    const char* const lines[] = {
        "disk",
        "disk list 0",
        "disk frobnicate 0",
        "disk add",
        "disk add 6",
        "disk add -1",
        "disk add 0",  // present
        "disk add 2 MODEL-WITH-FORTY-ONE-CHARACTERS-XXXXXXXXXXXXX",
        "disk add 2 caf\xC3\xA9",
        "disk remove 2",  // absent
        "disk remove 0 now",
        "disk identify 0",
        "disk identify 0 maybe",
        "disk identify 3 silent",  // absent
        "disk version 0 silent",
        "disk temperature 0 256",
        "disk temperature 0 -1",
        "disk temperature 0 warm",
        "disk temperature 0",
        "disk attributes 0 1:2:3",
        "disk attributes 0 1:2:3:4:5:6",
        "disk attributes 0 256:1:1:1",
        "disk attributes 0 1:256:1:1",
        "disk attributes 0 1:1:256:1",
        "disk attributes 0 1:1:1:281474976710656",
        "disk attributes 0 1:1:1:-1",
        "disk attributes 0 1:1:1:1:65536",
        "disk attributes 0 1::1:1",
        "disk attributes 0 9:98:97:1234 junk",
        thirtyOne.c_str(),
        "disk attributes 4 1:1:1:1",  // absent
    };
    // The listing shows only the temperature out of the attributes, so the table of drive 0 is
    // saved separately to catch a partly applied attributes line.
    const std::vector<std::string> before = ok("disk list");
    const SmartTable table = disk(0)->attributes();
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(error(line).empty());
    }
    EXPECT_EQ(ok("disk list"), before);
    EXPECT_EQ(disk(0)->attributes(), table);
    // The failed adds for drive 2 must not leave a disk in its slot.
    EXPECT_FALSE(disk(2).has_value());
}

}  // namespace
}  // namespace sentrim::sim
