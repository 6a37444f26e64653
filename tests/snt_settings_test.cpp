// The board settings and system information of the monitoring API against the steady simulated
// board, through the back-end of the suite's target (snt_api_suite.h). The test prepares and
// inspects the board's parameter record directly.
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "parameter_record_access.h"
#include "snt_api_suite.h"

namespace sentrim::testing {

namespace {

// The failure test puts these two command words, as decimal text, into the "firmware status"
// control command, to make either the reading or the writing of the parameter record fail.
constexpr uint32_t kReadParameters = 0x11800100;
constexpr uint32_t kWriteParameters = 0x11800101;

// Takes the field at its full fixed size, zero bytes included, so that a comparison also covers
// the padding after the text.
std::string versionText(const SystemInfoRecord& info) {
    return std::string(reinterpret_cast<const char*>(info.bytes + SNT_SIR_VERSION_TEXT),
                       SNT_SIR_VERSION_TEXT_SIZE);
}

TEST_P(SntApiSuite, SystemInfoShowsTheFirmwareVersionAsText) {
    struct Case {
        uint32_t word;
        std::string text;  // the whole field, zero-padded
    };
    // Byte 2 is the major number in hex without a leading zero, byte 1 the minor number as two hex
    // digits, and byte 0 adds one capital letter when it is 0x0A to 0x0F. So 0x0001050A gives "1",
    // ".05" and "A". The explicit length 8 is needed because a string built from the literal alone
    // would end at its first zero byte.
    const Case cases[] = {
        {0x00012000, std::string("1.20\0\0\0\0", 8)},
        {0x0001050A, std::string("1.05A\0\0\0", 8)},
        {0x00020100, std::string("2.01\0\0\0\0", 8)},
        {0x00000000, std::string("0.00\0\0\0\0", 8)},
        {0x0F0A0B0F, std::string("a.0bF\0\0\0", 8)},  // byte 3 is not used
        {0x00FFFF05, std::string("ff.ff\0\0\0", 8)},  // a revision other than 0x0A-0x0F adds
                                                      // nothing
        {0x00011210, std::string("1.12\0\0\0\0", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        BiosParameterRecord record = boardRecord();
        setWordAt(record, KBIO_BPR_FIRMWARE_VERSION, c.word);
        writeBoardRecord(record);
        SystemInfoRecord info;
        // The fill is not zero, so padding bytes that the call leaves unwritten make the
        // comparison fail.
        std::memset(info.bytes, 0xAA, sizeof info.bytes);
        ASSERT_EQ(SNTGetSystemInfo(&info, session_), 1);
        EXPECT_EQ(versionText(info), c.text);
    }
}

TEST_P(SntApiSuite, SystemInfoDecodesTheBcdDate) {
    struct Case {
        uint16_t year;
        uint8_t month, day;
        uint16_t decodedYear;
        uint8_t decodedMonth, decodedDay;
    };
    // Each nibble is one decimal digit by place value, with no check that it is at most 9: 0x200A
    // is 2000 + 10 = 2010, and 0x1F is 10 + 15 = 25. Out-of-range months and days pass through as
    // well.
    const Case cases[] = {
        {0x2004, 0x09, 0x14, 2004, 9, 14},
        {0x200A, 0x12, 0x31, 2010, 12, 31},  // a nibble above 9 counts as it is
        {0x1999, 0x1F, 0x00, 1999, 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decodedYear);
        BiosParameterRecord record = boardRecord();
        platform::storeLe16(record.bytes + KBIO_BPR_YEAR, c.year);
        record.bytes[KBIO_BPR_MONTH] = c.month;
        record.bytes[KBIO_BPR_DAY] = c.day;
        writeBoardRecord(record);
        SystemInfoRecord info{};
        ASSERT_EQ(SNTGetSystemInfo(&info, session_), 1);
        EXPECT_EQ(platform::loadLe16(info.bytes + SNT_SIR_YEAR), c.decodedYear);
        EXPECT_EQ(info.bytes[SNT_SIR_MONTH], c.decodedMonth);
        EXPECT_EQ(info.bytes[SNT_SIR_DAY], c.decodedDay);
    }
}

TEST_P(SntApiSuite, SystemInfoCopiesTheBoardDataAndWords) {
    // Each pair holds a word's byte offset in the board's record and the offset at which the same
    // word must appear in the system information. The order differs between the two, so the words
    // cannot be checked as one block.
    const std::array<std::pair<size_t, size_t>, 8> words = {{
        {1540, SNT_SIR_SYSTEM_WORD_1},
        {1632, SNT_SIR_BOARD_PARAMETER_2},
        {1796, SNT_SIR_BOARD_PARAMETER_1},
        {1800, SNT_SIR_WATCHDOG_MODE},
        {1804, SNT_SIR_WATCHDOG_TIME},
        {1816, SNT_SIR_SYSTEM_WORD_2},
        {1824, SNT_SIR_SYSTEM_WORD_3},
        {1828, SNT_SIR_BOARD_PARAMETER_4},
    }};
    BiosParameterRecord record = boardRecord();
    for (size_t i = 0; i < words.size(); ++i) {
        // The values run from 0xC0DE0000 to 0xC0DE0007, all different, so a word copied from a
        // neighbour's offset cannot match.
        setWordAt(record, words[i].first, 0xC0DE0000u + static_cast<uint32_t>(i));
    }
    record.bytes[1530] = 0x5A;  // the last bytes of the board data
    record.bytes[1531] = 0xA5;
    writeBoardRecord(record);

    SystemInfoRecord info{};
    ASSERT_EQ(SNTGetSystemInfo(&info, session_), 1);
    // The block starts at record offset 24 and is 1508 bytes long, so it ends at offset 1531, the
    // second of the bytes marked above. As info starts zeroed, a copy that stops one byte short
    // fails here.
    EXPECT_EQ(std::memcmp(info.bytes, record.bytes + 24, 1508), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes)), "KESTREL BOARDWORKS");
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i].first);
        EXPECT_EQ(wordAt(record, words[i].first), platform::loadLe32(info.bytes + words[i].second));
    }
}

TEST_P(SntApiSuite, WatchdogTimerRules) {
    BiosParameterRecord record = boardRecord();
    // No case below asks for mode 2 or time 77, so finding them afterwards shows that a word was
    // left alone.
    setWordAt(record, KBIO_BPR_WATCHDOG_MODE, 2);
    setWordAt(record, KBIO_BPR_WATCHDOG_TIME, 77);
    writeBoardRecord(record);
    struct Case {
        int32_t mode, time;
        int32_t result;
        uint32_t storedMode, storedTime;
    };
    // The cases run in this order on one record, each starting from what the one before left. The
    // two refused cases come first and so still expect the prepared 2 and 77. A time of -1 passes
    // the minimum of 3 because it is 0xFFFFFFFF as unsigned.
    const Case cases[] = {
        {1, 2, 0, 2, 77},                             // mode 1 needs at least 3: nothing is written
        {1, 0, 0, 2, 77}, {0, 60, 1, 0, 77},          // mode 0 keeps the time
        {1, 3, 1, 1, 3},  {1, -1, 1, 1, 0xFFFFFFFF},  // the time is compared as unsigned
        {5, 1, 1, 5, 1},                              // other modes are the firmware's to interpret
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.time));
        EXPECT_EQ(SNTSetWatchdogTimer(c.mode, c.time, session_), c.result);
        const BiosParameterRecord after = boardRecord();
        EXPECT_EQ(wordAt(after, KBIO_BPR_WATCHDOG_MODE), c.storedMode);
        // The server stores the words of a watchdog request as they came, the time with mode 0
        // too; locally mode 0 keeps the stored time.
        const bool sentAsIs = session_ != nullptr && c.result == 1;
        // The two expectations differ only for mode 0 with time 60: 60 is stored with a session,
        // 77 stays without one. The other accepted cases store the requested time either way.
        EXPECT_EQ(wordAt(after, KBIO_BPR_WATCHDOG_TIME),
                  sentAsIs ? static_cast<uint32_t>(c.time) : c.storedTime);
    }
}

TEST_P(SntApiSuite, BoardParametersBySelector) {
    const std::pair<int32_t, size_t> selectors[] = {{1, KBIO_BPR_BOARD_PARAMETER_1},
                                                    {2, KBIO_BPR_BOARD_PARAMETER_2},
                                                    {4, KBIO_BPR_BOARD_PARAMETER_4}};
    for (const auto& [selector, offset] : selectors) {
        SCOPED_TRACE(selector);
        // Gives -1001, -1002 and -1004: a different value for each selector, so a write to the
        // wrong slot shows, and negative, so the upper bits of the word are checked too.
        const int32_t value = -1000 - selector;
        EXPECT_EQ(SNTSetParameters(selector, value, session_), 1);
        EXPECT_EQ(wordAt(boardRecord(), offset), static_cast<uint32_t>(value));
    }
    const BiosParameterRecord before = boardRecord();
    // Drops the log entries of the accepted calls above, so the count below covers just the two
    // refused selectors.
    takeLog();
    EXPECT_EQ(SNTSetParameters(3, 9, session_), 0);
    EXPECT_EQ(SNTSetParameters(0, 9, session_), 0);
    EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_WRITE_NONPAGED), 0u);
    EXPECT_TRUE(sameRecord(before, boardRecord()));
}

// A setter whose read of the record fails writes nothing; one whose write the firmware refuses
// reports the failure. Getters fail alike and leave their outputs alone.
TEST_P(SntApiSuite, ParameterStoreFailuresAreReported) {
    int32_t a = 7, b = 7, c = 7;
    SystemInfoRecord info{};
    // The arguments are ones the setters otherwise accept, so a result of 0 comes from the
    // injected firmware status and not from an argument check.
    const std::pair<const char*, std::function<int32_t()>> setters[] = {
        {"voltage", [&] { return SNTSetVoltageThreshold(1, 1, 12000, 11000, session_); }},
        {"fan", [&] { return SNTSetFanThreshold(0, 0, 0, 0, session_); }},
        {"thermal", [&] { return SNTSetThermalThreshold(1, 70, session_); }},
        {"watchdog", [&] { return SNTSetWatchdogTimer(1, 30, session_); }},
        {"parameters", [&] { return SNTSetParameters(2, 5, session_); }},
    };
    const std::pair<const char*, std::function<int32_t()>> getters[] = {
        {"voltage", [&] { return SNTGetVoltageThreshold(2, &a, &b, &c, session_); }},
        {"fan", [&] { return SNTGetFanThreshold(2, &a, &b, &c, session_); }},
        {"thermal", [&] { return SNTGetThermalThreshold(0, &a, session_); }},
        {"system info", [&] { return SNTGetSystemInfo(&info, session_); }},
    };
    const BiosParameterRecord before = boardRecord();
    for (const auto& [name, call] : setters) {
        SCOPED_TRACE(name);
        // Each setter is called twice. The status applies once: the first call fails at its read
        // and must not reach a write, while the second reads normally and fails at the write.
        command("firmware status " + std::to_string(kReadParameters) + " 0x86 once");
        takeLog();
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_WRITE_NONPAGED), 0u);
        command("firmware status " + std::to_string(kWriteParameters) + " 0x86 once");
        EXPECT_EQ(call(), 0);
    }
    // One comparison after the loop is enough, since a change by any of the setters would still be
    // in the record.
    EXPECT_TRUE(sameRecord(before, boardRecord()));
    for (const auto& [name, call] : getters) {
        SCOPED_TRACE(name);
        command("firmware status " + std::to_string(kReadParameters) + " 0x86 once");
        EXPECT_EQ(call(), 0);
    }
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 7);
    // The system information begins with the board's name, so a record copied in spite of the
    // failure would make this first byte non-zero.
    EXPECT_EQ(info.bytes[0], 0);
}

}  // namespace

}  // namespace sentrim::testing
