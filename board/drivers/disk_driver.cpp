/*
 * Answers the requests of one drive by checking them against a fixed set of commands and asking
 * the DiskSource for the result. handleDiskRequest() sorts by request code; version() answers on
 * its own, while driveCommand() decodes the input against kKnownCommands, then checks the output
 * room and only then calls the disk. A request that fails one of these checks therefore does not
 * reach the disk. A reply with data is a header holding the data length, followed by the sector.
 */
#include "disk_driver.h"

#include <algorithm>
#include <optional>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace {

using sentrim::platform::loadLe32;
using sentrim::platform::storeLe32;

// Offsets in the command input.
constexpr size_t kBufferSizeOffset = 0;
// Offsets 4 to 11 are the command's register bytes. The drive number after them is a field of its
// own, and matches() checks both it and the drive/head byte against the drive.
constexpr size_t kFeaturesOffset = 4;
constexpr size_t kSectorCountOffset = 5;
constexpr size_t kSectorNumberOffset = 6;
constexpr size_t kCylinderLowOffset = 7;
constexpr size_t kCylinderHighOffset = 8;
constexpr size_t kDriveHeadOffset = 9;
constexpr size_t kCommandOffset = 10;
constexpr size_t kRegisterReservedOffset = 11;
constexpr size_t kDriveNumberOffset = 12;
constexpr size_t kReservedOffset = 13;

// The version answer.
constexpr uint8_t kDriverVersion = 1;
constexpr uint8_t kDriverRevision = 1;
constexpr size_t kDeviceMapOffset = 3;
constexpr size_t kCapabilitiesOffset = 4;

constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint8_t kSmart = 0xB0;
// The SMART actions share one command byte; the features byte selects the action, and the cylinder
// bytes must carry the fixed pair 0x4F, 0xC2.
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartEnable = 0xD8;
constexpr uint8_t kSmartCylinderLow = 0x4F;
constexpr uint8_t kSmartCylinderHigh = 0xC2;

enum class DiskCommand { kIdentify, kEnableSmart, kReadAttributes };

// One command the disk answers: the request that carries it and its command block.
struct KnownCommand {
    DiskCommand command;
    uint32_t code;
    // Has to equal the buffer size in the request exactly; 0 for the command that returns no data.
    uint32_t bufferSize;
    uint8_t features;
    uint8_t cylinderLow;
    uint8_t cylinderHigh;
    uint8_t ataCommand;
};

// A new command needs a row here and a case in driveCommand(), where its data size is also chosen.
constexpr KnownCommand kKnownCommands[] = {
    {DiskCommand::kIdentify, SMART_RCV_DRIVE_DATA, kAtaSectorSize, 0, 0, 0, kIdentifyDevice},
    {DiskCommand::kEnableSmart, SMART_SEND_DRIVE_COMMAND, 0, kSmartEnable, kSmartCylinderLow,
     kSmartCylinderHigh, kSmart},
    {DiskCommand::kReadAttributes, SMART_RCV_DRIVE_DATA, kAtaSectorSize, kSmartReadData,
     kSmartCylinderLow, kSmartCylinderHigh, kSmart},
};

// Reads `in` without checking its size, so the caller must have made sure of
// kDriveCommandInputSize bytes. Every field has to match: a request that is right but for a sector
// count of 2 is refused.
bool matches(const KnownCommand& known, uint32_t code, std::span<const uint8_t> in,
             unsigned drive) {
    // The reserved bytes up to the end of the command input must be zero; longer input is accepted
    // and the bytes beyond are not looked at.
    const bool reservedClear =
        in[kRegisterReservedOffset] == 0 &&
        std::all_of(in.begin() + kReservedOffset, in.begin() + kDriveCommandInputSize,
                    [](uint8_t byte) { return byte == 0; });
    return code == known.code && loadLe32(in.data() + kBufferSizeOffset) == known.bufferSize &&
           in[kFeaturesOffset] == known.features && in[kSectorCountOffset] == 1 &&
           in[kSectorNumberOffset] == 1 && in[kCylinderLowOffset] == known.cylinderLow &&
           in[kCylinderHighOffset] == known.cylinderHigh &&
           in[kDriveHeadOffset] == driveHeadFor(drive) && in[kCommandOffset] == known.ataCommand &&
           in[kDriveNumberOffset] == drive && reservedClear;
}

std::optional<DiskCommand> decodeCommand(uint32_t code, std::span<const uint8_t> input,
                                         unsigned drive) {
    if (input.size() < kDriveCommandInputSize) {
        return std::nullopt;
    }
    for (const KnownCommand& known : kKnownCommands) {
        if (matches(known, code, input, drive)) {
            return known.command;
        }
    }
    return std::nullopt;
}

// The output of a command: the header (data length, a clear driver status) and the data.
DriverReply commandReply(std::span<const uint8_t> data) {
    DriverReply reply;
    // Zeroing the whole header first leaves each byte after the four of the length at 0.
    reply.output.assign(kDriveOutputHeaderSize, 0);
    storeLe32(reply.output.data(), static_cast<uint32_t>(data.size()));
    reply.output.insert(reply.output.end(), data.begin(), data.end());
    return reply;
}

// A sector the disk handed out, or the failure of a disk that did not answer.
DriverReply sectorReply(const std::optional<AtaSector>& sector) {
    return sector ? commandReply(*sector) : DriverReply::failure(kStatusRefused);
}

DriverReply version(const DiskSource& disk, unsigned drive, uint32_t outputCapacity) {
    if (outputCapacity < kDriveVersionSize) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    if (!disk.answersVersion()) {
        return DriverReply::failure(kStatusRefused);
    }
    DriverReply reply;
    reply.output.assign(kDriveVersionSize, 0);
    reply.output[0] = kDriverVersion;
    reply.output[1] = kDriverRevision;
    // One bit for the drive's place in its group of four: drive 5 gives 5 % 4 = 1, so the byte is
    // 0x02.
    reply.output[kDeviceMapOffset] = static_cast<uint8_t>(1u << (drive % 4));
    storeLe32(reply.output.data() + kCapabilitiesOffset, kDriveCapabilities);
    return reply;
}

DriverReply driveCommand(DiskSource& disk, unsigned drive, uint32_t code,
                         std::span<const uint8_t> input, uint32_t outputCapacity) {
    const std::optional<DiskCommand> command = decodeCommand(code, input, drive);
    if (!command) {
        return DriverReply::failure(kStatusBadInput);
    }
    // Enabling SMART returns the header alone; the other commands need room for a sector as well.
    // The check stands before the switch so that a request with too little room does not turn
    // SMART on.
    const size_t dataSize = *command == DiskCommand::kEnableSmart ? 0 : kAtaSectorSize;
    if (outputCapacity < kDriveOutputHeaderSize + dataSize) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    switch (*command) {
        case DiskCommand::kIdentify:
            return sectorReply(disk.identifySector());
        case DiskCommand::kEnableSmart:
            return disk.enableSmart() ? commandReply({}) : DriverReply::failure(kStatusRefused);
        case DiskCommand::kReadAttributes:
            return sectorReply(disk.smartSector());
    }
    // Each DiskCommand returns above; this gives the function a value for anything else.
    return DriverReply::failure(kStatusBadInput);
}

}  // namespace

DriverReply handleDiskRequest(DiskSource& disk, unsigned drive, uint32_t code,
                              std::span<const uint8_t> input, uint32_t outputCapacity) {
    switch (code) {
        case SMART_GET_VERSION:
            return version(disk, drive, outputCapacity);
        case SMART_SEND_DRIVE_COMMAND:
        // Both codes can share a path because the code is part of the match: an identify sent as
        // SMART_SEND_DRIVE_COMMAND finds no row and gets kStatusBadInput.
        case SMART_RCV_DRIVE_DATA:
            return driveCommand(disk, drive, code, input, outputCapacity);
        default:
            return DriverReply::failure(kStatusUnknownCode);
    }
}

}  // namespace sentrim::board
