// boardsimctl run as a user runs it against a real boardsim: flash blocks and the parameter
// record to and from files, the firmware image whose error log lies at offset 65536, the error
// events, files written without following a link, and the command lines of both programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boardsim_process.h"
#include "parameter_record.h"
#include "program_run.h"
#include "sentrim/platform/byte_order.h"

namespace {

using sentrim::testing::CommandRun;

// A path that cannot be opened gives an empty vector and not an error, so the tests compare a size
// or the whole contents after reading.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Earlier contents are truncated away, so a second call for the same name leaves nothing of a
// longer first file behind.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Google Test builds a new fixture for each test, so each one starts with its own simulator and a
// fresh board. The files a test exchanges with the tool lie in the simulator's root folder, next
// to whatever the simulator keeps there.
class Boardsimctl : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sim_.start()); }

    // Passes `--root` before the command so that the tool reaches this test's simulator. The
    // status is left to the caller, which is why cases that are meant to fail use this and not
    // succeed().
    CommandRun run(const std::string& arguments) {
        return sentrim::testing::runCommand(BOARDSIMCTL_PATH,
                                            "--root " + sim_.root() + " " + arguments);
    }
    // The status check is not fatal: the output is returned even after a failure, and the test
    // goes on to compare it.
    std::string succeed(const std::string& arguments) {
        const CommandRun result = run(arguments);
        EXPECT_EQ(result.status, 0) << arguments << "\n" << result.output;
        return result.output;
    }
    std::string file(const std::string& name) const { return sim_.root() + "/" + name; }

    sentrim::testing::BoardsimProcess sim_;
};

TEST_F(Boardsimctl, AFlashBlockGoesToAFileAndBack) {
    std::vector<uint8_t> pattern(3000);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The cast keeps the low eight bits: byte 37 is 259 - 256 = 3. As 7 is odd, 256 bytes in a
        // row all differ, so data shifted by less than that would not compare equal.
        pattern[i] = static_cast<uint8_t>(i * 7);
    }
    writeBytes(file("in.bin"), pattern);
    succeed("firmware flash write 4 " + file("in.bin"));
    succeed("firmware flash read 4 " + file("out.bin"));
    std::vector<uint8_t> expected = pattern;
    expected.resize(65536, 0xFF);  // a shorter file leaves the rest of the block erased
    EXPECT_EQ(readBytes(file("out.bin")), expected);

    // The boot block refuses; a block that does not exist, a file too large and a missing file
    // fail with status 1.
    const std::string refused[] = {
        "firmware flash write 15 " + file("in.bin"),
        "firmware flash write 16 " + file("in.bin"),
        "firmware flash read 16 " + file("none.bin"),
        "firmware flash write 4 " + file("missing.bin"),
        "firmware flash write 4 " + sim_.root(),
    };
    // One byte more than the 65536 of a block. Its zeros would also show in the last comparison if
    // part of the file had been written.
    writeBytes(file("large.bin"), std::vector<uint8_t>(65537, 0));
    for (const std::string& arguments : {refused[0], refused[1], refused[2], refused[3], refused[4],
                                         "firmware flash write 4 " + file("large.bin")}) {
        const CommandRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        EXPECT_FALSE(result.output.empty()) << arguments;
    }
    // A refused read must not leave an empty or partial output file.
    EXPECT_FALSE(std::filesystem::exists(file("none.bin")));
    // Several of the refused writes named block 4, so it is read once more to show that none of
    // them erased or changed it.
    succeed("firmware flash read 4 " + file("again.bin"));
    EXPECT_EQ(readBytes(file("again.bin")), expected);
}

TEST_F(Boardsimctl, TheImageHoldsTheBootBlockAndTheErrorLogAt65536) {
    succeed("firmware image " + file("image.bin"));
    // Block 11 holds the error log and block 15 the boot block. Both are read separately to have
    // something to compare the two halves of the image with.
    succeed("firmware flash read 11 " + file("log.bin"));
    succeed("firmware flash read 15 " + file("boot.bin"));
    const std::vector<uint8_t> image = readBytes(file("image.bin"));
    const std::vector<uint8_t> log = readBytes(file("log.bin"));
    const std::vector<uint8_t> boot = readBytes(file("boot.bin"));
    // The image is two blocks of 65536 bytes. The sizes are fatal checks because `image.begin() +
    // 65536` and `log[0]` below would otherwise reach past the end of a short file.
    ASSERT_EQ(image.size(), 131072u);
    ASSERT_EQ(log.size(), 65536u);
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), image.begin()));
    EXPECT_TRUE(std::equal(log.begin(), log.end(), image.begin() + 65536));
    EXPECT_EQ(log[0], 1) << "the fresh board's first record: a fan below its limit";
}

TEST_F(Boardsimctl, TheParameterRecordGoesToAFileAndBackAndByField) {
    succeed("firmware parameters read " + file("record.bin"));
    std::vector<uint8_t> record = readBytes(file("record.bin"));
    // Fatal, since the lines below read the first four bytes and write at offset 1804 without a
    // further check.
    ASSERT_EQ(record.size(), sentrim::board::kParameterRecordSize);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 4), "SPRM");

    // Written back as it is, a spoilt checksum included.
    sentrim::platform::storeLe32(record.data() + 1804, 90);
    writeBytes(file("changed.bin"), record);
    succeed("firmware parameters write " + file("changed.bin"));
    // 90 is 0x5A, stored low byte first as 5A 00 00 00. Getting it back by name ties offset 1804
    // to the field `watchdog-time`.
    EXPECT_EQ(succeed("firmware parameters get watchdog-time"), "0x0000005A\n");
    succeed("firmware parameters read " + file("back.bin"));
    // The whole record is compared, so a checksum corrected on the way in would fail here.
    EXPECT_EQ(readBytes(file("back.bin")), record);

    // One field: the checksum holds again.
    succeed("firmware parameters set thermal1.limit 70");
    // 70 was given in decimal and comes back as eight hexadecimal digits: 4 * 16 + 6 = 0x46.
    EXPECT_EQ(succeed("firmware parameters get thermal1.limit"), "0x00000046\n");
    succeed("firmware parameters read " + file("fixed.bin"));
    record = readBytes(file("fixed.bin"));
    // The span below has a fixed extent, and building it from a vector of another size is
    // undefined behaviour, so a wrong size has to end the test first.
    ASSERT_EQ(record.size(), sentrim::board::kParameterRecordSize);
    EXPECT_TRUE(sentrim::board::parameterChecksumValid(
        std::span<const uint8_t, sentrim::board::kParameterRecordSize>(record.data(),
                                                                       record.size())));

    // One byte short of the 1976 bytes of a parameter record: the size has to match before
    // anything is written.
    writeBytes(file("short.bin"), std::vector<uint8_t>(1975, 0));
    EXPECT_EQ(run("firmware parameters write " + file("short.bin")).status, 1);
    EXPECT_EQ(run("firmware parameters get no-such-field").status, 1);
}

TEST_F(Boardsimctl, FilesAreReplacedAndALinkIsNotWrittenThrough) {
    writeBytes(file("target.bin"), {1, 2, 3});
    std::filesystem::create_symlink(file("target.bin"), file("link.bin"));
    writeBytes(file("old.bin"), {9});
    // The output takes the place of the link itself. Opening the link for writing would have put
    // block 0 into target.bin.
    succeed("firmware flash read 0 " + file("link.bin"));
    succeed("firmware flash read 0 " + file("old.bin"));
    EXPECT_EQ(readBytes(file("target.bin")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::is_symlink(file("link.bin")));
    // Block 0 has not been written on this fresh board, so it reads as erased flash, 0xFF
    // throughout.
    EXPECT_EQ(readBytes(file("link.bin")), std::vector<uint8_t>(65536, 0xFF));
    EXPECT_EQ(readBytes(file("old.bin")), std::vector<uint8_t>(65536, 0xFF));
    // A missing folder is not created for the output; the command fails.
    EXPECT_EQ(run("firmware flash read 0 " + file("no-folder/out.bin")).status, 1);
}

TEST_F(Boardsimctl, ErrorEventsAreRaisedAndShown) {
    // The kind may be given by name or by number: `temperature` is shown as kind 3 below. The low
    // 16 bits of the parameter, 0x005F, are the 95 C of the text.
    succeed("event raise temperature 0x0001005F");
    // Kind 7 has no text of its own, so the event is shown with its two raw numbers.
    succeed("event raise 7 9");
    EXPECT_EQ(succeed("event show"),
              "queued 2\nwaiting 0\ndelivered 0\ndropped 0\n"
              "event 0x00000003 0x0001005F processor temperature above limit: 95 C\n"
              "event 0x00000007 0x00000009 unknown error event 0x00000007 0x00000009\n");
    // A word that is neither a known kind nor a number is refused.
    EXPECT_EQ(run("event raise heat 1").status, 1);
}

TEST_F(Boardsimctl, AProcessorPastItsLimitRaisesAnEventAndIsLogged) {
    succeed("sensor temp 1 95");
    // The new reading takes effect when the board's clock moves on, so the step has to come before
    // the event is looked for.
    succeed("clock step 1000");
    EXPECT_NE(succeed("event show")
                  .find("event 0x00000003 0x0001005F processor temperature above limit: 95 C\n"),
              std::string::npos);
    const std::string log = succeed("firmware log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5);
    // The first and the last match lie at different places, so at least two records have this kind
    // and source. With no match both searches give npos, and the check fails as well.
    EXPECT_NE(log.find("kind=3 source=1 "), log.rfind("kind=3 source=1 ")) << log;
    EXPECT_EQ(succeed("cmos get 0x85"), "0x1\n");
    EXPECT_EQ(succeed("firmware alarms"), "raised 1\nunlogged 0\npast thermal 1\n");
    // Sensor 1 is still at 95, so the board finds the same condition again. `raised` stays 1: a
    // lasting condition is one alarm, not one for each look at the sensors.
    succeed("clock step 5000");
    EXPECT_EQ(succeed("firmware alarms"), "raised 1\nunlogged 0\npast thermal 1\n");
}

// The command lines of boardsim and boardsimctl: what each answers and with which exit status
// (0 done, 1 the board cannot be reached or refuses, 2 a usage error).
TEST_F(Boardsimctl, CommandLinesAreCheckedBeforeAnythingIsDone) {
    struct Case {
        const char* program;
        std::string arguments;
        int status;
        // Text that the output must contain. An empty string is found at position 0 of any output,
        // so such a case checks the status alone.
        const char* says;
    };
    const std::string root = "--root " + sim_.root();
    const Case cases[] = {
        {BOARDSIM_PATH, "--help", 0, "--scenario steady|demo"},
        {BOARDSIM_PATH, "--scenario fancy", 2, "--scenario: takes steady or demo, not 'fancy'"},
        {BOARDSIM_PATH, "--root", 2, "--root"},
        {BOARDSIM_PATH, "--frobnicate", 2, "--frobnicate"},
        // A second simulator on a served root refuses to start.
        {BOARDSIM_PATH, root, 1, "boardsim:"},
        {BOARDSIMCTL_PATH, "--help", 0, "Commands (numbers in decimal"},
        {BOARDSIMCTL_PATH, "", 2, "no COMMAND given"},
        {BOARDSIMCTL_PATH, root, 2, "no COMMAND given"},
        {BOARDSIMCTL_PATH, root + " --root /tmp clock show", 2, "--root"},
        // Everything after the first command word is the command's, negative numbers too.
        {BOARDSIMCTL_PATH, root + " sensor temp 1 -5", 0, ""},
        {BOARDSIMCTL_PATH, root + " clock sideways", 1, "usage"},
        {BOARDSIMCTL_PATH, "--root " + file("nowhere") + " clock show", 1, "is boardsim running"},
    };
    // Calls runCommand directly because the cases choose the program and spell out `--root`
    // themselves, which run() would add.
    for (const Case& c : cases) {
        const CommandRun result = sentrim::testing::runCommand(c.program, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.program << " " << c.arguments << "\n"
                                           << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos)
            << c.program << " " << c.arguments << "\n"
            << result.output;
    }
    // Relies on the case above that set sensor 1 to -5: the negative number reached the board and
    // was not taken for an option.
    EXPECT_NE(succeed("sensor show").find("thermal 1 -5 C"), std::string::npos);
}

}  // namespace
