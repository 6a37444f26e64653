// Unit tests of the firmware control commands: forced statuses once, always and off, the list of
// the driver's areas, flash blocks, the error log and the parameter record by bytes and by field,
// and malformed commands that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "control_commands.h"
#include "refusing_sensors.h"
#include "standing_clock.h"

namespace sentrim::board {
namespace {

// Sends control lines as text through executeControlLine to a BoardServerState, then compares the
// returned lines or looks straight into state_.board. Lines that must succeed go through ok(),
// which hands back their output; lines that must fail call executeControlLine directly, so that
// the error text can be examined. The forced-status tests use parameterRead() to see what a
// firmware call returns afterwards, and it needs an area allocated first. gtest builds a new
// fixture object for each test, so written flash, changed fields and forced statuses do not carry
// over between tests.
class FirmwareCommands : public ::testing::Test {
  protected:
    // Uses EXPECT, not ASSERT, so a refused command is recorded with its line and error text while
    // the test carries on with whatever lines came back. Callers that index into the result
    // therefore assert its size first.
    std::vector<std::string> ok(const std::string& line) {
        const CommandResult result = executeControlLine(state_, line);
        EXPECT_TRUE(result.ok) << line << ": " << result.error;
        return result.lines;
    }
    // The status word of a parameter read into the first area.
    uint32_t parameterRead() {
        // Needs at least one allocated area: front() on an empty list is undefined behaviour. The
        // call passes this area's address, not its handle.
        const uint32_t address = state_.board.areas.list().front().address;
        // Calls the firmware directly rather than by a control line, so a status forced by a
        // command is seen from the caller's side. Word 7 of the answer is the status, 0 for
        // success; 1976 is the size of the whole parameter record.
        return state_.board.firmware.call(FirmwareSegment::kServiceEntry,
                                          Bios32Words{BoardFirmware::kParameterRead, address, 1976},
                                          state_.board.areas)[7];
    }

    BoardServerState state_{standingStill, refusingSources()};
};

TEST_F(FirmwareCommands, ForcedStatusOnceAlwaysAndOff) {
    state_.board.areas.allocate(65536);
    ok("firmware status 0x11800100 1 once");
    EXPECT_EQ(parameterRead(), 1u);
    // The first read used up the forced status, so this one reaches the real function and
    // succeeds.
    EXPECT_EQ(parameterRead(), 0u);
    ok("firmware status 0x11800100 0x86 always");
    EXPECT_EQ(parameterRead(), 0x86u);
    // The repeated read is what tells "always" from "once": a status used up by one call would
    // give 0 here.
    EXPECT_EQ(parameterRead(), 0x86u);
    ok("firmware status 0x11800100 off");
    EXPECT_EQ(parameterRead(), 0u);
}

TEST_F(FirmwareCommands, AreasAreListedInAddressOrder) {
    // With no areas the command still succeeds and returns no lines; an empty list is not an
    // error.
    EXPECT_TRUE(ok("firmware areas").empty());
    state_.board.areas.allocate(65536);
    state_.board.areas.allocate(4096);
    // The second area starts where the first ends: 0x00200000 + 65536 = 0x00210000. Handles count
    // up from 0x00001001, and each number is printed with eight hex digits.
    EXPECT_EQ(ok("firmware areas"),
              (std::vector<std::string>{"handle=0x00001001 address=0x00200000 size=0x00010000",
                                        "handle=0x00001002 address=0x00210000 size=0x00001000"}));
}

TEST_F(FirmwareCommands, MalformedCommandsFailAndChangeNothing) {
    // Only parameterRead() needs this area; the commands under test do not.
    state_.board.areas.allocate(65536);
    // Each line breaks one thing: a missing or extra word, a status that is zero or negative, an
    // unknown mode, or a function code that is no number or, as 0x100000000, is one more than 32
    // bits hold.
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
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const CommandResult result = executeControlLine(state_, line);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("usage: firmware"), std::string::npos);
        // Reading after every line, not once at the end, ties a status left behind by a refused
        // command to the line that left it.
        EXPECT_EQ(parameterRead(), 0u);
    }
}

TEST_F(FirmwareCommands, FlashBlocksAreListedWrittenAndErased) {
    std::vector<std::string> lines = ok("firmware flash read 4");
    // A block of 65536 bytes at 64 bytes a line gives 1024 lines of 128 hex digits.
    ASSERT_EQ(lines.size(), 1024u);
    EXPECT_EQ(lines.front(), std::string(128, 'f'));

    ok("firmware flash write 4 0 0102");
    // Two bytes at 65534 end exactly at the block's end, 65536, the last place where they fit. The
    // mixed case shows that both kinds of hex digit are accepted.
    ok("firmware flash write 4 65534 a0B1");
    const std::span<const uint8_t> block = state_.board.firmware.flash.block(4);
    EXPECT_EQ(block[0], 0x01);
    EXPECT_EQ(block[1], 0x02);
    // The byte after the written pair keeps its erased value, so a write touches only the bytes it
    // names.
    EXPECT_EQ(block[2], 0xFF);
    EXPECT_EQ(block[65534], 0xA0);
    EXPECT_EQ(block[65535], 0xB1);
    lines = ok("firmware flash read 4");
    EXPECT_EQ(lines.front().substr(0, 6), "0102ff");
    // Each line has 128 digits, so the last four are bytes 65534 and 65535. They come back in
    // lower case although B was written in upper case.
    EXPECT_EQ(lines.back().substr(124), "a0b1");

    // A write into a block whose fresh content is not erased keeps the rest of that content:
    // the error log's four records stay, the fifth slot holds the bytes written.
    const std::vector<std::string> freshLog = ok("firmware log");
    // Offset 65535 is the last byte of block 11, and the log listing must read the same before and
    // after this write.
    ok("firmware flash write 11 65535 00");
    EXPECT_EQ(ok("firmware log"), freshLog);
    EXPECT_EQ(state_.board.firmware.flash.block(11)[65535], 0x00);

    ok("firmware flash erase 4");
    EXPECT_TRUE(std::all_of(state_.board.firmware.flash.block(4).begin(),
                            state_.board.firmware.flash.block(4).end(),
                            [](uint8_t b) { return b == 0xFF; }));
    // The log is read out of block 11, so erasing that block leaves no records to list.
    ok("firmware flash erase 11");
    EXPECT_TRUE(ok("firmware log").empty());
}

TEST_F(FirmwareCommands, TheErrorLogIsListedRecordByRecord) {
    const std::vector<std::string> lines = ok("firmware log");
    // Stops the test here if records are missing, since lines[3] would otherwise read past the end
    // of the vector.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "kind=1 source=2 time=1772439340 reading=248 limit=200");
    EXPECT_EQ(lines[3], "kind=4 source=1 time=1780094826 reading=0 limit=0");
}

TEST_F(FirmwareCommands, TheParameterRecordByBytesAndByField) {
    const std::vector<std::string> lines = ok("firmware parameters read");
    ASSERT_EQ(lines.size(), 31u);                       // 1976 bytes, 64 a line
    EXPECT_EQ(lines.front().substr(0, 8), "5350524d");  // "SPRM"
    // Thirty full lines hold 1920 bytes, which leaves 56 bytes, or 112 digits, for the last one.
    EXPECT_EQ(lines.back().size(), 2u * (1976 - 30 * 64));

    EXPECT_EQ(ok("firmware parameters get thermal1.limit"), std::vector<std::string>{"0x00000055"});
    // Values are printed as eight hex digits whatever the field's width; month takes a single byte
    // in the record.
    EXPECT_EQ(ok("firmware parameters get month"), std::vector<std::string>{"0x00000006"});
    const std::vector<std::string> fields = ok("firmware parameters fields");
    EXPECT_NE(std::find(fields.begin(), fields.end(), "volt512.enable 0x00000001"), fields.end());
    EXPECT_NE(std::find(fields.begin(), fields.end(), "watchdog-time 0x0000003C"), fields.end());

    // A field keeps the checksum holding; raw bytes are taken as they are.
    ok("firmware parameters set fan2.second 0xC8");
    // A negative value is stored as its two's complement when the field is four bytes wide, so -1
    // reads back as 0xFFFFFFFF. Narrower fields such as year refuse it.
    ok("firmware parameters set thermal0.limit -1");
    EXPECT_EQ(ok("firmware parameters get thermal0.limit"), std::vector<std::string>{"0xFFFFFFFF"});
    EXPECT_TRUE(parameterChecksumValid(state_.board.firmware.parameters));
    // Offset 1804 is where watchdog-time lies, least significant byte first, so 5a000000 reads
    // back as 0x0000005A. Changing 0x3C to 0x5A without adjusting the checksum is what makes the
    // next validity check fail.
    ok("firmware parameters write 1804 5a000000");
    EXPECT_EQ(ok("firmware parameters get watchdog-time"), std::vector<std::string>{"0x0000005A"});
    EXPECT_FALSE(parameterChecksumValid(state_.board.firmware.parameters));
    // The checksum field itself is stored as given and not recomputed, so a test can set a wrong
    // one on purpose.
    ok("firmware parameters set checksum 0");
    EXPECT_EQ(ok("firmware parameters get checksum"), std::vector<std::string>{"0x00000000"});
}

// Compares the start of each error message, then the record and the first flash byte after all
// cases have run. The last command carries 2050 digits, 1025 bytes, one more than a line may hold.
TEST_F(FirmwareCommands, MalformedFlashAndParameterCommandsChangeNothing) {
    const ParameterRecord record = state_.board.firmware.parameters;
    struct Case {
        const char* line;
        const char* error;  // the start of the message
    };
    // The range cases sit right at the limits: two bytes at 65535 would end at 65537 in a block of
    // 65536, and two at 1975 would end at 1977 in a record of 1976. "012" is refused because three
    // digits do not make whole bytes, and 256 is one more than the single byte of month can hold.
    const Case cases[] = {
        {"firmware flash", "usage: firmware"},
        {"firmware flash read", "usage: firmware"},
        {"firmware flash read x", "usage: firmware"},
        {"firmware flash read 16", "no flash block 16"},
        {"firmware flash write 4 0", "usage: firmware"},
        {"firmware flash write 4 0 0g", "give an offset"},
        {"firmware flash write 4 0 012", "give an offset"},
        {"firmware flash write 4 65535 0102", "the bytes would pass the end"},
        {"firmware flash write 4 65537 01", "the bytes would pass the end"},
        {"firmware flash write 15 0 00", "flash block 15 is the boot block"},
        {"firmware flash erase 15", "flash block 15 is the boot block"},
        {"firmware flash erase 4 now", "usage: firmware"},
        {"firmware parameters", "usage: firmware"},
        {"firmware parameters read all", "usage: firmware"},
        {"firmware parameters write 1975 0102", "the bytes would pass the end"},
        {"firmware parameters write 0", "usage: firmware"},
        {"firmware parameters get", "usage: firmware"},
        {"firmware parameters get nothing", "no parameter field nothing"},
        {"firmware parameters set month 256", "month holds 1 bytes"},
        {"firmware parameters set year -1", "year holds 2 bytes"},
        {"firmware parameters set fan0.enable 0x100000000", "usage: firmware"},
        {"firmware parameters set fan0.enable", "usage: firmware"},
        {"firmware log all", "usage: firmware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandResult result = executeControlLine(state_, c.line);
        EXPECT_FALSE(result.ok);
        // rfind with position 0 can match only at the very start, so this means "begins with" and
        // leaves the rest of the message free to change.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
    }
    EXPECT_EQ(state_.board.firmware.parameters, record);
    EXPECT_EQ(state_.board.firmware.flash.block(4)[0], 0xFF);
    // A write line carries at most 1024 bytes.
    EXPECT_FALSE(
        executeControlLine(state_, "firmware flash write 4 0 " + std::string(2050, 'a')).ok);
}

}  // namespace
}  // namespace sentrim::board
