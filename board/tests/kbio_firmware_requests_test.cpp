// Unit tests of the driver's firmware requests through its dispatch (service lookup, firmware
// calls over an area, malformed requests) and of the firmware's part of the state section.
#include <gtest/gtest.h>

#include <vector>

#include "kbio_api.h"
#include "kbio_device.h"
#include "kbio_request_fixture.h"

namespace sentrim::board {
namespace {

using sentrim::platform::loadLe32;

using KbioFirmwareRequestsTest = KbioRequestTest;

// Drives the firmware through driver requests as a client would: look up the service, call the
// entry it returns with an area's address, then read the area back by its handle. request() gives
// a status and output bytes, which are decoded as little-endian words and compared with board_. A
// request's own status is separate from the firmware's, which comes back inside the output. The
// write predicate and the saving and restoring of the state section are called directly, without a
// request.
TEST_F(KbioFirmwareRequestsTest, FindServiceThenReadTheRecord) {
    const DriverReply found =
        request(IOCTL_KBIO_BIOS32_FIND_SERVICE, requestWords({0x24524153}), 4);
    // A failed lookup must end the test here, since the next lines read four bytes from the
    // output.
    ASSERT_EQ(found.status, 0u);
    ASSERT_EQ(found.output.size(), 4u);
    const uint32_t entry = loadLe32(found.output.data());
    EXPECT_EQ(entry, FirmwareSegment::kServiceEntry);

    // The same area goes by two names below: the firmware call takes its physical address, the
    // read request its handle.
    const auto area = board_.areas.allocate(65536);
    const DriverReply called =
        request(IOCTL_KBIO_BIOS32_CALL,
                requestWords({entry, 0x11800100, area->address, 1976, 0, 0, 0, 0, 0}), 32);
    ASSERT_EQ(called.status, 0u);
    ASSERT_EQ(called.output.size(), 32u);
    // The answer is eight words. Word 0 still holds the function code, and word 7, at byte 28, is
    // the firmware's status.
    EXPECT_EQ(loadLe32(called.output.data()), 0x11800100u);
    EXPECT_EQ(loadLe32(called.output.data() + 28), 0u);
    const DriverReply record =
        request(IOCTL_KBIO_READ_NONPAGED, requestWords({area->handle}), 1976);
    // Stops before the comparison if the output is short. The area is 65536 bytes long, but only
    // the 1976 asked for come back.
    ASSERT_EQ(record.output.size(), 1976u);
    EXPECT_TRUE(
        std::equal(record.output.begin(), record.output.end(), board_.firmware.parameters.begin()));
}

TEST_F(KbioFirmwareRequestsTest, MalformedRequestsFail) {
    // The sizes miss by one byte each: a call needs nine words, 36 bytes, of input and 32 bytes of
    // output, and a lookup needs four bytes each way.
    const MalformedRequest cases[] = {
        {"unknown service", IOCTL_KBIO_BIOS32_FIND_SERVICE, requestWords({0x49435024}), 4,
         kStatusBadInput},
        {"service name too short",
         IOCTL_KBIO_BIOS32_FIND_SERVICE,
         {'S', 'A', 'R'},
         4,
         kStatusBadInput},
        {"service answer too small", IOCTL_KBIO_BIOS32_FIND_SERVICE, requestWords({0x24524153}), 3,
         kStatusOutputTooSmall},
        {"call of 35 bytes", IOCTL_KBIO_BIOS32_CALL, std::vector<uint8_t>(35, 0), 32,
         kStatusBadInput},
        {"call answer too small", IOCTL_KBIO_BIOS32_CALL, requestWords({0, 0, 0, 0, 0, 0, 0, 0, 0}),
         31, kStatusOutputTooSmall},
    };
    const ParameterRecord before = board_.firmware.parameters;
    // The lambda captures by reference, so it compares the record as it stands whenever
    // expectFailures runs it.
    expectFailures(cases, [&] { EXPECT_EQ(board_.firmware.parameters, before); });
    // A call the firmware rejects still succeeds as a request, with the status in word 7.
    const DriverReply rejected = request(
        IOCTL_KBIO_BIOS32_CALL, requestWords({0x1234, 0x11800100, 0, 1976, 0, 0, 0, 0, 0}), 32);
    ASSERT_EQ(rejected.status, 0u);
    // 0x1234 is no firmware entry, so the call is answered with kUnknownFunction although the
    // function code itself is a known one.
    EXPECT_EQ(loadLe32(rejected.output.data() + 28), uint32_t(FirmwareStatus::kUnknownFunction));
}

// The board compares its kept state only around requests that may write: the firmware calls that
// write, decided from the call's words as the firmware decides which function runs.
TEST(KbioRequestMayWrite, OnlyWritingRequestsAndFirmwareCallsMayWrite) {
    constexpr uint32_t kService = FirmwareSegment::kServiceEntry;
    constexpr uint32_t kPowerOn = FirmwareSegment::kPowerOnEntry;
    struct Case {
        const char* name;
        uint32_t code;
        std::vector<uint8_t> input;
        bool mayWrite;
    };
    // A write function alone is not enough for true: at entry 0x1234 no function runs, and two
    // words are 8 bytes of the 36 a call needs. The same function code at the service entry with
    // all nine words does count as a write.
    const Case cases[] = {
        {"parameter read", IOCTL_KBIO_BIOS32_CALL,
         requestWords({kService, BoardFirmware::kParameterRead, 0, 1976, 0, 0, 0, 0, 0}), false},
        {"parameter write", IOCTL_KBIO_BIOS32_CALL,
         requestWords({kService, BoardFirmware::kParameterWrite, 0, 1976, 0, 0, 0, 0, 0}), true},
        {"flash read", IOCTL_KBIO_BIOS32_CALL,
         requestWords({kService, BoardFirmware::kFlashRead, 0, 0, 0, 0, 0, 0, 0}), false},
        {"flash write", IOCTL_KBIO_BIOS32_CALL,
         requestWords({kService, BoardFirmware::kFlashWrite, 0, 0, 0, 0, 0, 0, 0}), true},
        {"power-on table read", IOCTL_KBIO_BIOS32_CALL,
         requestWords({kPowerOn, 0x0101, 0, 0, 0, 0, 0, 0, 0}), false},
        {"power-on table write", IOCTL_KBIO_BIOS32_CALL,
         requestWords({kPowerOn, 0x0102, 0, 0, 0, 0, 0, 0, 0}), true},
        {"write at an unknown entry", IOCTL_KBIO_BIOS32_CALL,
         requestWords({0x1234, BoardFirmware::kParameterWrite, 0, 1976, 0, 0, 0, 0, 0}), false},
        {"call too short to run", IOCTL_KBIO_BIOS32_CALL,
         requestWords({kService, BoardFirmware::kParameterWrite}), false},
        {"service lookup", IOCTL_KBIO_BIOS32_FIND_SERVICE, requestWords({0x24524153}), false},
        {"CMOS read", IOCTL_KBIO_READ_CMOS, requestWords({0x10}), false},
        {"CMOS write", IOCTL_KBIO_WRITE_CMOS, requestWords({0x10, 1}), true},
        {"port write", IOCTL_KBIO_WRITE_PORT_BYTE, requestWords({0x70, 1}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kbioRequestMayWrite(c.code, c.input), c.mayWrite) << c.name;
    }
}

TEST_F(KbioFirmwareRequestsTest, StateSectionKeepsFlashAndRecord) {
    // Only bytes 0 and 100 differ from the erased value, which fixes how much of the block has to
    // be saved.
    std::vector<uint8_t> block(FirmwareFlash::kBlockSize, 0xFF);
    block[0] = 0x12;
    block[100] = 0x34;
    board_.firmware.flash.write(4, std::span<const uint8_t, FirmwareFlash::kBlockSize>(block));
    // Set directly in the record, not by a field command that would adjust the checksum; the round
    // trip has to return the record byte for byte.
    board_.firmware.parameters[parameter_offsets::kBoardParameter4] = 0x77;

    StateSection section;
    saveFirmwareSection(board_.firmware, section);
    EXPECT_EQ(section.count("flash.block.4"), 1u);
    // The last byte that is not 0xFF is at offset 100, so 101 bytes are kept, at two hex digits
    // each.
    EXPECT_EQ(section.at("flash.block.4").size(), 202u);  // trailing 0xFF left out
    EXPECT_EQ(section.count("flash.block.11"), 0u);       // as on a fresh board
    // The record is saved whole: 1976 bytes make 3952 digits.
    EXPECT_EQ(section.at("firmware.parameters").size(), 3952u);

    BoardFirmware restored{board_.segment};
    ASSERT_TRUE(restoreFirmwareSection(section, restored));
    EXPECT_EQ(restored.parameters, board_.firmware.parameters);
    // The saved value was cut after byte 100, so restoring has to fill the rest of the block with
    // 0xFF again.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), restored.flash.block(4).begin()));
    // Block 11 has no key in the section, and its absence means fresh content, so the four log
    // records are there.
    EXPECT_EQ(restored.flash.errorLog().size(), 4u);

    // A section from before the firmware was kept gives a fresh board's firmware.
    BoardFirmware fresh{board_.segment};
    // Spoils the record first, so the test shows that an empty section resets it and does not
    // merely leave it alone.
    fresh.parameters[0] = 0;
    ASSERT_TRUE(restoreFirmwareSection(StateSection{}, fresh));
    EXPECT_EQ(fresh.parameters, defaultParameterRecord());

    // Malformed values are refused and change nothing.
    const std::pair<const char*, std::string> bad[] = {
        {"firmware.parameters", "00"},
        {"firmware.parameters", std::string(3952, 'g')},
        {"flash.block.3", "0"},
        {"flash.block.3", std::string(2 * FirmwareFlash::kBlockSize + 2, '0')},
        // The boot block refuses writes: no board has one of its own to keep.
        {"flash.block.15", "00"},
    };
    for (const auto& [key, value] : bad) {
        SCOPED_TRACE(key);
        // Starts from the valid section and spoils one key, so the other values are well formed
        // and could be taken over by mistake.
        StateSection malformed = section;
        malformed[key] = value;
        BoardFirmware target{board_.segment};
        EXPECT_FALSE(restoreFirmwareSection(malformed, target));
        // In the flash cases the section's own record is valid, so this shows that a bad block
        // keeps the record from being applied too.
        EXPECT_EQ(target.parameters, defaultParameterRecord());
    }
}

}  // namespace
}  // namespace sentrim::board
