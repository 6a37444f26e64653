// Unit tests of the firmware model: the parameter record's checksum and default, the flash with
// its error log and boot block, and the "SAR$" functions called with well-formed and malformed
// register records.
#include "board_firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "parameter_fields.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {
namespace {

using sentrim::platform::loadLe32;
using sentrim::platform::storeLe32;
namespace off = parameter_offsets;

// Pins the checksum with small records: all zeros give 1, and a single word of 0x12345678 gives
// exactly 1 more than that word.
TEST(ParameterRecordTest, ChecksumExamples) {
    ParameterRecord zero{};
    EXPECT_EQ(parameterChecksum(zero), 1u);
    ParameterRecord one{};
    storeLe32(one.data() + 1000, 0x12345678);
    EXPECT_EQ(parameterChecksum(one), 0x12345679u);
    // The first 24 bytes do not enter it.
    for (size_t i = 0; i < 24; ++i) {
        one[i] = static_cast<uint8_t>(0xA0 + i);
    }
    EXPECT_EQ(parameterChecksum(one), 0x12345679u);
    // The stored field still holds the filler bytes, so it disagrees with the computed value.
    // Storing 0x12345679 makes the record valid, which also shows that the field does not feed its
    // own checksum.
    EXPECT_FALSE(parameterChecksumValid(one));
    storeLe32(one.data() + off::kChecksum, 0x12345679);
    EXPECT_TRUE(parameterChecksumValid(one));
}

TEST(ParameterRecordTest, DefaultRecordIsPlausible) {
    const ParameterRecord record = defaultParameterRecord();
    EXPECT_TRUE(parameterChecksumValid(record));
    EXPECT_EQ(loadLe32(record.data() + off::kVersion), 0x0001050Au);
    EXPECT_EQ(sentrim::platform::loadLe16(record.data() + off::kYear), 0x2026);
    EXPECT_EQ(record[off::kMonth], 0x06);
    EXPECT_EQ(record[off::kDay], 0x15);
    // Read as a C string, so this also needs a zero byte right after the text in the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + off::kSystemInfo)),
              "KESTREL BOARDWORKS");
    EXPECT_EQ(loadLe32(record.data() + off::kProcessorThermal + off::kThermalLimit), 85u);
    EXPECT_EQ(loadLe32(record.data() + off::kBoardThermal + off::kThermalLimit), 60u);
    // 4 fan blocks, then from 1636 the rails 1, 2, 4, 8, 16, 32, 256, 128, 64, 512; the limits of
    // the negative rails (about 285 to 298 raw), selector 32 and Li.BATTERY do not fit 8 bits, so
    // those stay off.
    const bool enabled[14] = {1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1};
    for (size_t i = 0; i < 14; ++i) {
        // Blocks are 16 bytes apart in both groups. Index 4 is the first rail block and index 13
        // the tenth, at 1636 + 16 * 9 = 1780.
        const size_t block = i < 4 ? off::kFanBlocks + 16 * i : off::kVoltageBlocks + 16 * (i - 4);
        SCOPED_TRACE(block);
        // An assertion that stops the test, because the limits checked below are only meant for
        // blocks that are on.
        ASSERT_EQ(loadLe32(record.data() + block + off::kEnable), uint32_t{enabled[i]});
        if (!enabled[i]) {
            continue;
        }
        const uint32_t first = loadLe32(record.data() + block + off::kFirstLimit);
        const uint32_t second = loadLe32(record.data() + block + off::kSecondLimit);
        EXPECT_LE(first, 255u);
        EXPECT_LE(second, 255u);
        // Only a difference is asked for, so the test does not fix which of the two limits is the
        // higher.
        EXPECT_NE(first, second);
    }
    for (const size_t status : {off::kStatus1, off::kStatus2, off::kStatus3}) {
        EXPECT_EQ(loadLe32(record.data() + status), 0u);
    }
}

// A fresh reference board holds its past events and checks its limits; a machine's fresh
// firmware holds no events and checks nothing, and a reset brings back the same.
TEST(FreshFirmwareTest, OfABoardAndOfAMachine) {
    struct Case {
        FreshFirmware fresh;
        size_t events;
        bool someCheckOn;
    };
    for (const Case& c :
         {Case{FreshFirmware::kReferenceBoard, 4, true}, Case{FreshFirmware::kMachine, 0, false}}) {
        SCOPED_TRACE(c.events);
        const FirmwareSegment segment;
        BoardFirmware firmware(segment, c.fresh);
        // The first round sees the fresh firmware. Its end spoils the log and the parameters and
        // then resets, so the second round checks what reset() restored.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(firmware.flash.errorLog().size(), c.events);
            EXPECT_TRUE(parameterChecksumValid(firmware.parameters));
            bool someCheckOn = false;
            for (const ParameterField& field : parameterFields()) {
                // Enable fields are found by the end of their name in the field table, so one
                // added there is covered without a change here. A single one that is not zero
                // counts as a check being on.
                if (field.name.ends_with(".enable")) {
                    someCheckOn |= loadLe32(firmware.parameters.data() + field.offset) != 0;
                }
            }
            EXPECT_EQ(someCheckOn, c.someCheckOn);
            // The limits stay a fresh board's either way.
            const size_t cpuLimit = *thermalBlockOffset(1) + off::kThermalLimit;
            EXPECT_EQ(loadLe32(firmware.parameters.data() + cpuLimit),
                      loadLe32(defaultParameterRecord().data() + cpuLimit));
            firmware.flash.appendErrorLogRecord({1, 1, 1780000000, 1, 2});
            // A record of zeros stores checksum 0 while its computed one is 1, so the next round's
            // validity check fails unless reset() rewrites the parameters.
            firmware.parameters.fill(0);
            firmware.reset();
        }
    }
}

TEST(FirmwareFlashTest, ErrorLogBootBlockAndWrites) {
    const FirmwareSegment segment;
    FirmwareFlash flash(segment);
    const std::vector<sentrim::formats::ErrorLogRecord> log = flash.errorLog();
    ASSERT_EQ(log.size(), 4u);
    // The same record appears as raw bytes below, so the decoded view and the stored layout are
    // checked against each other.
    EXPECT_EQ(log[0], (sentrim::formats::ErrorLogRecord{1, 2, 1772439340, 0xF8, 0xC8}));
    EXPECT_EQ(log[3].kind, 4);
    // The log's bytes as the firmware has always written them: the first and the fourth record,
    // then the erased rest.
    const std::span<const uint8_t> block = flash.block(FirmwareFlash::kErrorLogBlock);
    // A record is 16 bytes, little-endian: two 16-bit fields, then three 32-bit ones. The bytes 2C
    // 47 A5 69 are 0x69A5472C, which is the 1772439340 of log[0].
    const std::vector<uint8_t> first = {0x01, 0x00, 0x02, 0x00, 0x2C, 0x47, 0xA5, 0x69,
                                        0xF8, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> fourth = {0x04, 0x00, 0x01, 0x00, 0x6A, 0x17, 0x1A, 0x6A,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 16), first);
    // The fourth record starts at 3 * 16 = 48, and the four together end at 64, where the erased
    // bytes begin.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 48, block.begin() + 64), fourth);
    EXPECT_TRUE(std::all_of(block.begin() + 64, block.end(), [](uint8_t b) { return b == 0xFF; }));
    // Compares as many bytes as the segment has, from the start of the boot block.
    EXPECT_TRUE(std::equal(segment.bytes().begin(), segment.bytes().end(),
                           flash.block(FirmwareFlash::kBootBlock).begin()));

    std::vector<uint8_t> erased(FirmwareFlash::kBlockSize, 0xFF);
    const std::span<const uint8_t, FirmwareFlash::kBlockSize> data(erased.data(), erased.size());
    // A block of 0xFF bytes is what an erased one looks like, so writing it over the log leaves no
    // records to read.
    EXPECT_EQ(flash.write(FirmwareFlash::kErrorLogBlock, data), FirmwareFlash::Write::kDone);
    EXPECT_TRUE(flash.errorLog().empty());
    EXPECT_EQ(flash.write(FirmwareFlash::kBootBlock, data), FirmwareFlash::Write::kProtected);
    // Blocks count from 0, so kBlockCount is the first number past the end: a write is refused and
    // a read gives an empty span.
    EXPECT_EQ(flash.write(FirmwareFlash::kBlockCount, data), FirmwareFlash::Write::kNoSuchBlock);
    EXPECT_TRUE(flash.block(FirmwareFlash::kBlockCount).empty());
    flash.reset();
    EXPECT_EQ(flash.errorLog().size(), 4u);
}

// The stamp tells whether a flash has changed without comparing its contents. The cases share one
// flash and run in order, so each compares with the stamp just before it and none relies on a
// fixed number.
TEST(FirmwareFlashTest, EveryChangeGivesANewStampAndARefusedOneNone) {
    const FirmwareSegment segment;
    FirmwareFlash flash(segment);
    std::vector<uint8_t> erased(FirmwareFlash::kBlockSize, 0xFF);
    const std::span<const uint8_t, FirmwareFlash::kBlockSize> data(erased.data(), erased.size());
    const std::vector<uint8_t> two = {1, 2};
    struct Case {
        const char* name;
        std::function<void(FirmwareFlash&)> act;
        bool changes;
    };
    const Case cases[] = {
        {"a whole block written", [&](FirmwareFlash& f) { f.write(3, data); }, true},
        {"part of a block written", [&](FirmwareFlash& f) { f.write(4, 10, two); }, true},
        {"a block erased", [](FirmwareFlash& f) { f.erase(5); }, true},
        {"a block restored", [&](FirmwareFlash& f) { f.restore(6, erased); }, true},
        {"a log record appended",
         [](FirmwareFlash& f) {
             f.appendErrorLogRecord({1, 0, 1700000000, 5, 6});
         },
         true},
        {"reset", [](FirmwareFlash& f) { f.reset(); }, true},
        {"read", [](FirmwareFlash& f) { (void)f.block(3), (void)f.errorLog(); }, false},
        {"the boot block refused",
         [&](FirmwareFlash& f) { f.write(FirmwareFlash::kBootBlock, data); }, false},
        {"no such block", [](FirmwareFlash& f) { f.erase(FirmwareFlash::kBlockCount); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = flash.stamp();
        // Taken before the action, so that a change to the original can be seen not to reach the
        // copy's stamp.
        const FirmwareFlash copy = flash;
        c.act(flash);
        // Checks both directions: a change must move the stamp, and a read or a refused write must
        // leave it alone.
        EXPECT_EQ(flash.stamp() != before, c.changes);
        EXPECT_EQ(copy.stamp(), before) << "a copy keeps the stamp it was taken with";
    }
}

// Gives each test its own firmware and one driver area of 65536 bytes, enough for a whole flash
// block as well as the smaller parameter record. Tests fill or read the area through area() and
// pass its address in call(), as a caller of the firmware would.
class BoardFirmwareTest : public ::testing::Test {
  protected:
    BoardFirmwareTest() {
        const auto placement = areas_.allocate(65536);
        address_ = placement->address;
        handle_ = placement->handle;
    }
    // Fills the first four register words in the order function, address, length, block; the rest
    // are zero. Word 7 of the answer is the status, 0 for success, which is why the tests index it
    // directly.
    Bios32Words call(uint32_t function, uint32_t address, uint32_t length, uint32_t block = 0,
                     uint32_t entry = FirmwareSegment::kServiceEntry) {
        return firmware_.call(entry, Bios32Words{function, address, length, block}, areas_);
    }
    std::span<uint8_t> area() { return areas_.bytes(handle_); }

    // Declared before the firmware, which is constructed from it; members are initialised in this
    // order.
    FirmwareSegment segment_;
    BoardFirmware firmware_{segment_};
    DriverAreas areas_;
    uint32_t address_ = 0;
    uint32_t handle_ = 0;
};

TEST_F(BoardFirmwareTest, ParameterReadAndWrite) {
    const Bios32Words read = call(BoardFirmware::kParameterRead, address_, 1976);
    EXPECT_EQ(read[7], 0u);
    EXPECT_EQ(read[0], BoardFirmware::kParameterRead);  // the other words as given
    EXPECT_EQ(read[1], address_);
    // Only the record's length is compared, as the area is larger.
    EXPECT_TRUE(
        std::equal(firmware_.parameters.begin(), firmware_.parameters.end(), area().begin()));

    // A changed limit with its checksum is taken; a wrong checksum is refused.
    storeLe32(area().data() + off::kBoardThermal + off::kThermalLimit, 55);
    // A view of the area, not a copy: the checksums computed from it below include the limit just
    // stored.
    const std::span<const uint8_t, kParameterRecordSize> record(area().data(),
                                                                kParameterRecordSize);
    // Off by one, so the checksum is the only thing wrong with this record.
    storeLe32(area().data() + off::kChecksum, parameterChecksum(record) + 1);
    EXPECT_EQ(call(BoardFirmware::kParameterWrite, address_, 1976)[7],
              uint32_t(FirmwareStatus::kBadChecksum));
    // The area already holds 55, but the firmware still has 60, so the refused write took over
    // nothing.
    EXPECT_EQ(loadLe32(firmware_.parameters.data() + off::kBoardThermal + off::kThermalLimit), 60u);
    storeLe32(area().data() + off::kChecksum, parameterChecksum(record));
    EXPECT_EQ(call(BoardFirmware::kParameterWrite, address_, 1976)[7], 0u);
    EXPECT_EQ(loadLe32(firmware_.parameters.data() + off::kBoardThermal + off::kThermalLimit), 55u);
}

TEST_F(BoardFirmwareTest, FlashReadAndWrite) {
    EXPECT_EQ(call(BoardFirmware::kFlashRead, address_, 65536, 11)[7], 0u);
    // Block 11 holds the error log, so its first byte is known from a fresh flash.
    EXPECT_EQ(area()[0], 1);  // the first log record's kind
    std::fill(area().begin(), area().end(), uint8_t{0x5A});
    EXPECT_EQ(call(BoardFirmware::kFlashWrite, address_, 65536, 3)[7], 0u);
    // The last byte of the block, 65536 - 1, shows that the write reached its end.
    EXPECT_EQ(firmware_.flash.block(3)[65535], 0x5A);
    // Block 15 is the boot block. The length and area are the same as in the write that worked, so
    // only the block number causes the refusal.
    EXPECT_EQ(call(BoardFirmware::kFlashWrite, address_, 65536, 15)[7],
              uint32_t(FirmwareStatus::kWriteProtected));
}

TEST_F(BoardFirmwareTest, MalformedCallsAnswerAStatusAndChangeNothing) {
    // A second area that holds a parameter record but not a flash block, for the case where the
    // length suits the function and the area is too short.
    const uint32_t small = areas_.allocate(1976)->address;
    struct Case {
        const char* what;
        uint32_t entry, function, address, length, block;
        FirmwareStatus status;
    };
    const uint32_t sar = FirmwareSegment::kServiceEntry;
    // Each row names the status expected for its fault. The zero function also has length 0 yet
    // answers kUnknownFunction, so the function is judged before the length. Past the end: 65000 +
    // 1976 = 66976, more than 65536. At the top: 0xFFFFFFFF + 1976 wraps to 1975 in 32 bits, so a
    // range check on the wrapped sum would see a small number.
    const Case cases[] = {
        {"unknown function", sar, 0x11800102, address_, 1976, 0, FirmwareStatus::kUnknownFunction},
        {"zero function", sar, 0, address_, 0, 0, FirmwareStatus::kUnknownFunction},
        {"directory entry", FirmwareSegment::kDirectoryEntry, BoardFirmware::kParameterRead,
         address_, 1976, 0, FirmwareStatus::kUnknownFunction},
        {"power-on entry, no functions yet", FirmwareSegment::kPowerOnEntry,
         BoardFirmware::kParameterRead, address_, 1976, 0, FirmwareStatus::kUnknownFunction},
        {"parameter length", sar, BoardFirmware::kParameterWrite, address_, 1975, 0,
         FirmwareStatus::kBadLength},
        {"flash length", sar, BoardFirmware::kFlashWrite, address_, 1976, 3,
         FirmwareStatus::kBadLength},
        {"no such block", sar, BoardFirmware::kFlashWrite, address_, 65536, 16,
         FirmwareStatus::kBadBlock},
        {"huge block", sar, BoardFirmware::kFlashRead, address_, 65536, 0xFFFFFFFF,
         FirmwareStatus::kBadBlock},
        {"unmapped area", sar, BoardFirmware::kParameterWrite, 0x1000, 1976, 0,
         FirmwareStatus::kBadArea},
        {"firmware segment as area", sar, BoardFirmware::kParameterRead, 0xF0000, 1976, 0,
         FirmwareStatus::kBadArea},
        {"area too small for a block", sar, BoardFirmware::kFlashRead, small, 65536, 11,
         FirmwareStatus::kBadArea},
        {"range past the area's end", sar, BoardFirmware::kParameterRead, address_ + 65000, 1976, 0,
         FirmwareStatus::kBadArea},
        {"address at the top", sar, BoardFirmware::kParameterRead, 0xFFFFFFFF, 1976, 0,
         FirmwareStatus::kBadArea},
    };
    // One copy serves all the rows, since none of them may change the parameters.
    const ParameterRecord before = firmware_.parameters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(c.function, c.address, c.length, c.block, c.entry)[7], uint32_t(c.status));
        EXPECT_EQ(firmware_.parameters, before);
        EXPECT_EQ(firmware_.flash.errorLog().size(), 4u);
        // The area has been zero since it was allocated and no test step writes to it, so a byte
        // that is not zero would come from a refused call.
        EXPECT_TRUE(std::all_of(area().begin(), area().end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(BoardFirmwareTest, ForcedStatusOnceOrAlways) {
    // The last argument chooses between one answer and all later ones. With true, the next read
    // answers 1 without doing its work and the one after it runs normally.
    firmware_.forceStatus(BoardFirmware::kParameterRead, 1, true);
    EXPECT_EQ(call(BoardFirmware::kParameterRead, address_, 1976)[7], 1u);
    EXPECT_EQ(area()[0], 0);  // nothing was copied
    EXPECT_EQ(call(BoardFirmware::kParameterRead, address_, 1976)[7], 0u);

    firmware_.forceStatus(BoardFirmware::kFlashWrite, 7, false);
    // Called twice to show that this forced status is not used up. The area holds the parameter
    // record by now, so a write that got through would have replaced the log.
    EXPECT_EQ(call(BoardFirmware::kFlashWrite, address_, 65536, 11)[7], 7u);
    EXPECT_EQ(call(BoardFirmware::kFlashWrite, address_, 65536, 11)[7], 7u);
    EXPECT_EQ(firmware_.flash.errorLog().size(), 4u);
    // Forcing status 0 lifts the override rather than faking success: the write below really
    // empties the log.
    firmware_.forceStatus(BoardFirmware::kFlashWrite, 0, false);
    std::fill(area().begin(), area().end(), uint8_t{0xFF});
    EXPECT_EQ(call(BoardFirmware::kFlashWrite, address_, 65536, 11)[7], 0u);
    EXPECT_TRUE(firmware_.flash.errorLog().empty());
}

}  // namespace
}  // namespace sentrim::board
