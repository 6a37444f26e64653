/*
 * Sends requests to a drive's driver and compares the status and every output byte. A Block
 * describes the command as registers and turns itself into the input bytes; the wrapper puts a
 * copy of the test's disk into a new simulated board and passes the request on. Good answers are a
 * header alone or a header followed by a 512-byte sector taken from the same disk, while a failure
 * carries an errno value and no output. The large table starts from valid blocks and spoils one
 * thing at a time, so each case points at one check.
 */
#include "disk_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "simulated_parts.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

using sentrim::platform::loadLe32;
using sentrim::platform::storeLe32;

// The drive's driver answering from a copy of `disk`, put in slot `drive` of a simulated board.
DriverReply handleDiskRequest(const AtaDisk& disk, unsigned drive, uint32_t code,
                              std::span<const uint8_t> input, uint32_t outputCapacity) {
    // A new board for each request means that nothing carries over between requests; what a test
    // sets on its disk arrives with the copy. A slot number out of range throws from at().
    SimulatedParts parts(Scenario::kSteady);
    parts.disks.at(drive).emplace(disk);
    // The qualified name picks the board's function and not this wrapper, which has the same name.
    return board::handleDiskRequest(*parts.disk(drive), drive, code, input, outputCapacity);
}

// A SMART command block for drive `drive`, by offset: buffer size, the task-file registers, the
// drive number, reserved zeros.
struct Block {
    // The helpers below fill these fields by position, so their order must not change without
    // changing the helpers too. The defaults for count, number and driveHead are values that the
    // driver accepts for an even drive.
    uint32_t bufferSize = 0;
    uint8_t features = 0;
    uint8_t count = 1;
    uint8_t number = 1;
    uint8_t cylinderLow = 0;
    uint8_t cylinderHigh = 0;
    uint8_t driveHead = 0xA0;
    uint8_t command = 0;
    uint8_t driveNumber = 0;

    std::vector<uint8_t> bytes() const {
        // The buffer starts as zeros, so the reserved bytes 11 and 13 onward are already right.
        // Byte 11 is skipped between the command and the drive number.
        std::vector<uint8_t> in(kDriveCommandInputSize, 0);
        storeLe32(in.data(), bufferSize);
        in[4] = features;
        in[5] = count;
        in[6] = number;
        in[7] = cylinderLow;
        in[8] = cylinderHigh;
        in[9] = driveHead;
        in[10] = command;
        in[12] = driveNumber;
        return in;
    }
};

// The drive appears twice in a block, in the drive/head register and as a plain number, and the
// driver checks both. Drives 0 and 2 share the register value 0xA0, so only the number tells them
// apart.
Block identify(unsigned drive) {
    return {512, 0, 1, 1, 0, 0, driveHeadFor(drive), 0xEC, static_cast<uint8_t>(drive)};
}
// Enabling SMART returns no sector, so its buffer size must be 0. The cylinder values 0x4F and
// 0xC2 are the signature that ATA requires for SMART commands.
Block enableSmart(unsigned drive) {
    return {0, 0xD8, 1, 1, 0x4F, 0xC2, driveHeadFor(drive), 0xB0, static_cast<uint8_t>(drive)};
}
// Differs from enableSmart in the feature and the buffer size only, and it must be sent with the
// receive code because data comes back.
Block readAttributes(unsigned drive) {
    return {512, 0xD0, 1, 1, 0x4F, 0xC2, driveHeadFor(drive), 0xB0, static_cast<uint8_t>(drive)};
}

// The data length is little-endian in the first four bytes and the rest is zero. A good answer
// therefore also proves that the other header bytes are clear.
std::vector<uint8_t> header(uint32_t dataLength) {
    std::vector<uint8_t> bytes(kDriveOutputHeaderSize, 0);
    storeLe32(bytes.data(), dataLength);
    return bytes;
}

std::vector<uint8_t> withData(uint32_t dataLength, const AtaSector& data) {
    std::vector<uint8_t> bytes = header(dataLength);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

TEST(DiskDriver, TheThreeCommandsAnswerWithHeaderAndData) {
    for (unsigned drive = 0; drive < kDriveSlots; ++drive) {
        SCOPED_TRACE(drive);
        AtaDisk disk(drive, Scenario::kSteady);
        // A model of its own for each drive makes the identify sector differ, so an answer built
        // from some other disk would not match.
        ASSERT_TRUE(disk.setModel("DRIVE " + std::to_string(drive)));

        // The capacity is exact: a 16-byte header plus 512 bytes of data makes 528. With 527 the
        // same request fails in the table of wrong requests.
        const DriverReply id =
            handleDiskRequest(disk, drive, SMART_RCV_DRIVE_DATA, identify(drive).bytes(), 528);
        ASSERT_EQ(id.status, 0u);
        EXPECT_EQ(id.output, withData(512, disk.identifySector()));

        const DriverReply enabled = handleDiskRequest(disk, drive, SMART_SEND_DRIVE_COMMAND,
                                                      enableSmart(drive).bytes(), 16);
        ASSERT_EQ(enabled.status, 0u);
        EXPECT_EQ(enabled.output, header(0));

        const DriverReply smart = handleDiskRequest(disk, drive, SMART_RCV_DRIVE_DATA,
                                                    readAttributes(drive).bytes(), 528);
        ASSERT_EQ(smart.status, 0u);
        EXPECT_EQ(smart.output, withData(512, disk.smartSector()));
    }
}

TEST(DiskDriver, VersionNamesTheDriveInTheDeviceMap) {
    // The bit repeats after four drives: drive 5 has the same bit as drive 1, 0x02, so the map
    // alone does not name a drive.
    const uint8_t maps[kDriveSlots] = {0x01, 0x02, 0x04, 0x08, 0x01, 0x02};
    for (unsigned drive = 0; drive < kDriveSlots; ++drive) {
        SCOPED_TRACE(drive);
        const AtaDisk disk(drive, Scenario::kSteady);
        // Input is ignored, whatever it holds.
        for (const std::vector<uint8_t>& input : {std::vector<uint8_t>{}, identify(5).bytes()}) {
            const DriverReply reply = handleDiskRequest(disk, drive, SMART_GET_VERSION, input, 24);
            ASSERT_EQ(reply.status, 0u);
            // Starting from 24 zeros makes the comparison cover the bytes that are not set below
            // as well.
            std::vector<uint8_t> expected(24, 0);
            expected[0] = 1;
            expected[1] = 1;
            expected[3] = maps[drive];
            expected[4] = 0x05;
            EXPECT_EQ(reply.output, expected);
        }
    }
}

TEST(DiskDriver, BytesAfterTheCommandBlockAreIgnored) {
    const AtaDisk disk(0, Scenario::kSteady);
    std::vector<uint8_t> input = readAttributes(0).bytes();
    input.insert(input.end(), {0xFF, 0xEE, 0xDD});
    // The capacity of 4096 is far more than needed, yet the output must stay at 528 bytes: it
    // follows the answer and not the room offered.
    const DriverReply reply = handleDiskRequest(disk, 0, SMART_RCV_DRIVE_DATA, input, 4096);
    ASSERT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.output, withData(512, disk.smartSector()));
}

TEST(DiskDriver, EveryWrongRequestFailsWithoutOutput) {
    // The block is taken by value, so a change stays within its own case.
    const auto with = [](Block block, const std::function<void(Block&)>& change) {
        change(block);
        return block.bytes();
    };
    // Works on the finished bytes because the reserved offsets have no field in Block that could
    // be changed.
    const auto withByte = [](Block block, size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = block.bytes();
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        unsigned drive;
        // The drive selects both the disk and the slot, and the code is given separately from the
        // block so that a valid block can be sent in the wrong direction. The buffer size is
        // compared in all four bytes: 0x10200 has 0x0200, which is 512, in its low half and must
        // still fail.
        uint32_t code;
        std::vector<uint8_t> input;
        uint32_t capacity;
        int status;
    };
    constexpr uint32_t kRcv = SMART_RCV_DRIVE_DATA;
    constexpr uint32_t kSend = SMART_SEND_DRIVE_COMMAND;
    constexpr int kBad = EINVAL;
    const std::vector<uint8_t> good = identify(0).bytes();
    const Case cases[] = {
        // Sizes.
        {"empty input", 0, kRcv, {}, 528, kBad},
        {"input one byte short", 0, kRcv, std::vector<uint8_t>(good.begin(), good.end() - 1), 528,
         kBad},
        {"identify output too small", 0, kRcv, good, 527, EMSGSIZE},
        {"attributes output too small", 1, kRcv, readAttributes(1).bytes(), 16, EMSGSIZE},
        {"enable output too small", 0, kSend, enableSmart(0).bytes(), 15, EMSGSIZE},
        {"version output too small", 0, SMART_GET_VERSION, {}, 23, EMSGSIZE},
        // The request code must carry the command's direction.
        {"identify sent", 0, kSend, good, 528, kBad},
        {"attributes sent", 0, kSend, readAttributes(0).bytes(), 528, kBad},
        {"enable received", 0, kRcv, enableSmart(0).bytes(), 528, kBad},
        // Buffer size.
        {"identify buffer 511", 0, kRcv, with(identify(0), [](Block& b) { b.bufferSize = 511; }),
         528, kBad},
        {"attributes buffer 0", 0, kRcv,
         with(readAttributes(0), [](Block& b) { b.bufferSize = 0; }), 528, kBad},
        {"enable buffer 512", 0, kSend, with(enableSmart(0), [](Block& b) { b.bufferSize = 512; }),
         528, kBad},
        {"buffer size in the high bytes", 0, kRcv,
         with(identify(0), [](Block& b) { b.bufferSize = 0x10200; }), 528, kBad},
        // Registers.
        {"identify features", 0, kRcv, with(identify(0), [](Block& b) { b.features = 0xD0; }), 528,
         kBad},
        {"identify with SMART cylinders", 0, kRcv,
         with(identify(0),
              [](Block& b) {
                  // These values are right for a SMART command, but identify must have zero in
                  // both registers.
                  b.cylinderLow = 0x4F;
                  b.cylinderHigh = 0xC2;
              }),
         528, kBad},
        {"sector count 0", 0, kRcv, with(identify(0), [](Block& b) { b.count = 0; }), 528, kBad},
        {"sector count 2", 0, kRcv, with(readAttributes(0), [](Block& b) { b.count = 2; }), 528,
         kBad},
        {"sector number 0", 0, kSend, with(enableSmart(0), [](Block& b) { b.number = 0; }), 16,
         kBad},
        {"SMART without cylinder low", 0, kRcv,
         with(readAttributes(0), [](Block& b) { b.cylinderLow = 0; }), 528, kBad},
        {"SMART cylinders swapped", 0, kRcv,
         with(readAttributes(0),
              [](Block& b) {
                  // Both bytes are present but in each other's place, so each register must be
                  // checked against its own value.
                  b.cylinderLow = 0xC2;
                  b.cylinderHigh = 0x4F;
              }),
         528, kBad},
        {"unknown SMART feature", 0, kSend,
         with(enableSmart(0), [](Block& b) { b.features = 0xD9; }), 16, kBad},
        {"SMART read with the enable feature", 0, kRcv,
         with(readAttributes(0), [](Block& b) { b.features = 0xD8; }), 528, kBad},
        {"other ATA command", 0, kRcv, with(identify(0), [](Block& b) { b.command = 0xA1; }), 528,
         kBad},
        // Drive selection.
        {"odd drive/head on an even drive", 0, kRcv,
         with(identify(0), [](Block& b) { b.driveHead = 0xB0; }), 528, kBad},
        {"even drive/head on an odd drive", 1, kRcv,
         with(identify(1), [](Block& b) { b.driveHead = 0xA0; }), 528, kBad},
        {"LBA bit in drive/head", 2, kRcv, with(identify(2), [](Block& b) { b.driveHead = 0xE0; }),
         528, kBad},
        {"another drive's number", 0, kRcv, identify(2).bytes(), 528, kBad},
        {"drive number of the odd neighbour", 0, kRcv,
         with(identify(0), [](Block& b) { b.driveNumber = 1; }), 528, kBad},
        // Reserved bytes.
        {"register reserved byte", 0, kRcv, withByte(identify(0), 11, 1), 528, kBad},
        {"first reserved byte", 0, kRcv, withByte(identify(0), 13, 1), 528, kBad},
        {"last reserved byte", 0, kSend, withByte(enableSmart(0), 31, 0x80), 16, kBad},
        // Codes.
        {"KBIODD code", 0, IOCTL_KBIO_GET_VERSION, {}, 528, ENOTTY},
        {"code 0", 0, 0, good, 528, ENOTTY},
        {"neighbour of the receive code", 0, SMART_RCV_DRIVE_DATA + 4, good, 528, ENOTTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AtaDisk disk(c.drive, Scenario::kSteady);
        const DriverReply reply = handleDiskRequest(disk, c.drive, c.code, c.input, c.capacity);
        EXPECT_EQ(reply.status, static_cast<uint32_t>(c.status));
        // Checked for all statuses, so a request that fails for lack of room must not return a
        // header or part of the data either.
        EXPECT_TRUE(reply.output.empty());
    }
}

TEST(DiskDriver, SilentIdentifyAndRefusedVersionFailOnlyTheirRequest) {
    struct Case {
        bool identifyAnswers;
        bool versionAnswers;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << "identify " << c.identifyAnswers << " version " << c.versionAnswers);
        AtaDisk disk(1, Scenario::kSteady);
        // The two switches are set independently, and the enable and attribute requests below must
        // succeed whichever of them is off.
        disk.setAnswersIdentify(c.identifyAnswers);
        disk.setAnswersVersion(c.versionAnswers);
        const auto status = [&](uint32_t code, const Block& block, uint32_t capacity) {
            return handleDiskRequest(disk, 1, code, block.bytes(), capacity).status;
        };
        // Held as unsigned so that both branches of the conditionals below have the type of the
        // reply's status.
        const uint32_t eio = EIO;
        EXPECT_EQ(handleDiskRequest(disk, 1, SMART_GET_VERSION, {}, 24).status,
                  c.versionAnswers ? 0u : eio);
        EXPECT_EQ(status(SMART_RCV_DRIVE_DATA, identify(1), 528), c.identifyAnswers ? 0u : eio);
        EXPECT_EQ(status(SMART_SEND_DRIVE_COMMAND, enableSmart(1), 16), 0u);
        EXPECT_EQ(status(SMART_RCV_DRIVE_DATA, readAttributes(1), 528), 0u);
        // A malformed identify is still malformed, silent disk or not.
        EXPECT_EQ(status(SMART_RCV_DRIVE_DATA, identify(0), 528), static_cast<uint32_t>(EINVAL));
    }
}

TEST(DiskDriver, AnswersFollowTheDisk) {
    AtaDisk disk(0, Scenario::kSteady);
    ASSERT_TRUE(disk.setTemperature(47));
    const DriverReply reply =
        handleDiskRequest(disk, 0, SMART_RCV_DRIVE_DATA, readAttributes(0).bytes(), 528);
    ASSERT_EQ(reply.status, 0u);
    // An ASSERT, because the lines below index into the sector and need it to be there.
    ASSERT_EQ(loadLe32(reply.output.data()), 512u);
    // Attribute 194 is the tenth entry of the default table; its raw byte 0 is byte 5.
    const size_t entry = kDriveOutputHeaderSize + kSmartFirstEntry + 9 * kSmartEntrySize;
    // The id is checked before the value: if the default table were reordered, this line would
    // fail and show that the byte below belongs to another attribute.
    EXPECT_EQ(reply.output[entry], kTemperatureAttribute);
    EXPECT_EQ(reply.output[entry + 5], 47);
}

}  // namespace
}  // namespace sentrim::sim
