/*
 * Checks the binary error log: encoding one record to bytes, decoding a block back into records,
 * and counting records in a block. A block has no stored count, so its end is found from an erased
 * record or from the bytes running out. Decoding and counting have to agree on where that is.
 */
#include <gtest/gtest.h>

#include <vector>

#include "error_log_records.h"

namespace {

using sentrim::formats::decodeErrorLog;
using sentrim::formats::encodeErrorLogRecord;
using sentrim::formats::ErrorLogRecord;
using sentrim::formats::errorLogRecordCount;
using sentrim::formats::kErrorLogRecordSize;
using sentrim::formats::kErrorLogSize;

// Two 16-bit fields come first, at offsets 0 and 2, then three 32-bit fields at 4, 8 and 12. Each
// field has its low byte first, so 0x0102 is stored as 02 01.
TEST(ErrorLogRecords, ARecordIsSixteenLittleEndianBytes) {
    const ErrorLogRecord record{3, 0x0102, 0x6A5B4C3D, 91, 85};
    const auto bytes = encodeErrorLogRecord(record);
    const std::vector<uint8_t> expected = {3,    0,    0x02, 0x01, 0x3D, 0x4C, 0x5B, 0x6A,
                                           0x5B, 0x00, 0x00, 0x00, 0x55, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(decodeErrorLog(bytes), std::vector<ErrorLogRecord>{record});
}

TEST(ErrorLogRecords, TheLogEndsAtTheFirstErasedRecordOrTheLastWholeOne) {
    const ErrorLogRecord first{1, 2, 1772439340, 0xF8, 0xC8};
    const ErrorLogRecord second{4, 1, 1780094826, 0, 0};
    // Bytes of 0xFF stand for erased storage, so slot 2 stays erased between the two real records
    // and the stray one in slot 3.
    std::vector<uint8_t> log(kErrorLogSize, 0xFF);
    const auto a = encodeErrorLogRecord(first);
    const auto b = encodeErrorLogRecord(second);
    std::copy(a.begin(), a.end(), log.begin());
    std::copy(b.begin(), b.end(), log.begin() + kErrorLogRecordSize);
    // A record after the erased one is not part of the log.
    std::copy(a.begin(), a.end(), log.begin() + 3 * kErrorLogRecordSize);

    struct Case {
        const char* what;
        size_t size;
        std::vector<ErrorLogRecord> records;
    };
    const Case cases[] = {
        {"the whole block", log.size(), {first, second}},
        {"a second record cut short", 2 * kErrorLogRecordSize - 1, {first}},
        {"less than one record", kErrorLogRecordSize - 1, {}},
        {"no bytes", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The span shortens the view without changing the log. At 2 * 16 - 1 = 31 bytes only the
        // first record is whole, and the partial second one is dropped, not decoded.
        const std::span<const uint8_t> bytes(log.data(), c.size);
        EXPECT_EQ(decodeErrorLog(bytes), c.records);
        EXPECT_EQ(errorLogRecordCount(bytes), c.records.size());
    }
    EXPECT_TRUE(decodeErrorLog(std::vector<uint8_t>(kErrorLogSize, 0xFF)).empty());
}

// With no erased record to stop at, the end of the data must end the log: 65536 / 16 = 4096
// records.
TEST(ErrorLogRecords, AFullBlockHoldsFourThousandNinetySixRecords) {
    const auto record = encodeErrorLogRecord({2, 1, 7, 0xA9, 0xAC});
    std::vector<uint8_t> log;
    for (size_t i = 0; i < kErrorLogSize / kErrorLogRecordSize; ++i) {
        log.insert(log.end(), record.begin(), record.end());
    }
    EXPECT_EQ(errorLogRecordCount(log), 4096u);
    EXPECT_EQ(decodeErrorLog(log).size(), 4096u);
}

}  // namespace
