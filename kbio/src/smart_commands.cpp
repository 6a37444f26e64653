/*
 * Translates a disk command into the fixed-layout block a drive driver expects, and checks reply
 * bytes before handing out any part of them. The request built first is needed again for its
 * reply, because its data length decides how many bytes must have come back. The data span of an
 * accepted attribute read can then be searched for one entry. No state is kept between these
 * steps.
 */
#include "smart_commands.h"

#include <algorithm>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::kbio {

namespace {

// ATA commands and SMART sub-commands (in the features register).
constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint8_t kSmartCommand = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartEnableOperations = 0xD8;
// The cylinder registers every SMART command carries; a drive aborts the command without them.
constexpr uint8_t kSmartCylinderLow = 0x4F;
constexpr uint8_t kSmartCylinderHigh = 0xC2;
// Drive/head: bits 7 and 5 always set, bit 4 selects the second device on a channel.
constexpr uint8_t kDriveHeadFirst = 0xA0;
constexpr uint8_t kDriveHeadSecond = 0xB0;

// The parts of a request that depend on the command alone; buildCommand() adds what depends on the
// drive.
struct CommandLayout {
    uint32_t code;
    uint32_t dataBytes;
    uint8_t features;
    uint8_t cylinderLow;
    uint8_t cylinderHigh;
    uint8_t command;
};

CommandLayout layoutOf(DiskCommand command) {
    switch (command) {
        case DiskCommand::kIdentify:
            return {SMART_RCV_DRIVE_DATA, kSectorBytes, 0, 0, 0, kIdentifyDevice};
        case DiskCommand::kEnableSmart:
            // This command transfers no data, so it uses the send code and its reply is just the
            // 16-byte header.
            return {SMART_SEND_DRIVE_COMMAND, 0,
                    kSmartEnableOperations,   kSmartCylinderLow,
                    kSmartCylinderHigh,       kSmartCommand};
        case DiskCommand::kReadAttributes:
        // A value outside the enumeration is treated as an attribute read.
        default:
            return {SMART_RCV_DRIVE_DATA, kSectorBytes,       kSmartReadData,
                    kSmartCylinderLow,    kSmartCylinderHigh, kSmartCommand};
    }
}

}  // namespace

CommandRequest buildCommand(DiskCommand command, int drive) {
    const CommandLayout layout = layoutOf(command);
    CommandRequest request;
    request.code = layout.code;
    request.dataBytes = layout.dataBytes;
    // Room for header and data together: 16 + 512 = 528 bytes for the reading commands, 16 for
    // enabling SMART.
    request.outputCapacity = static_cast<uint32_t>(kReplyHeaderBytes) + layout.dataBytes;
    uint8_t* block = request.input.data();
    platform::storeLe32(block + kBufferSizeOffset, layout.dataBytes);
    block[kFeaturesOffset] = layout.features;
    block[kSectorCountOffset] = 1;
    block[kSectorNumberOffset] = 1;
    block[kCylinderLowOffset] = layout.cylinderLow;
    block[kCylinderHighOffset] = layout.cylinderHigh;
    // The lowest bit picks the device on its channel: drive 3 gives 0xB0, drive 4 gives 0xA0. The
    // full number still goes into the block below.
    block[kDriveHeadOffset] = (drive & 1) != 0 ? kDriveHeadSecond : kDriveHeadFirst;
    block[kCommandOffset] = layout.command;
    block[kDriveNumberOffset] = static_cast<uint8_t>(drive);
    return request;
}

bool versionReplyValid(std::span<const uint8_t> returned) {
    return returned.size() >= kVersionReplyBytes;
}

std::optional<std::span<const uint8_t>> commandReplyData(const CommandRequest& request,
                                                         std::span<const uint8_t> returned) {
    // The header check comes first, since the unsigned subtraction would wrap for a shorter reply.
    // It also makes the header reads below stay in bounds. With 512 data bytes, 527 returned bytes
    // fail and 528 pass.
    if (returned.size() < kReplyHeaderBytes ||
        returned.size() - kReplyHeaderBytes < request.dataBytes) {
        return std::nullopt;
    }
    if (platform::loadLe32(returned.data() + kBufferSizeOffset) < request.dataBytes ||
        returned[kDriverErrorOffset] != 0) {
        return std::nullopt;
    }
    // Surplus bytes are cut off, so the result has exactly the length the command transfers.
    return returned.subspan(kReplyHeaderBytes, request.dataBytes);
}

std::optional<AttributeEntry> findAttribute(std::span<const uint8_t> sector, int32_t attribute) {
    if (attribute < 0 || attribute > 0xFF) {
        return std::nullopt;
    }
    for (size_t i = 0; i < kAttributeEntries; ++i) {
        const size_t offset = kAttributeTableOffset + i * kAttributeEntryBytes;
        // Stops at the first entry that is not whole, comparing without overflow. In a 20-byte
        // sector, entry 0 at offset 2 has 18 bytes left and is examined; entry 1 at offset 14 has
        // only 6, which ends the search. In a full sector the last entry starts at 2 + 29 * 12 =
        // 350.
        if (offset > sector.size() || sector.size() - offset < kAttributeEntryBytes) {
            break;
        }
        if (sector[offset] == attribute) {
            AttributeEntry entry;
            std::copy_n(sector.begin() + static_cast<ptrdiff_t>(offset), entry.size(),
                        entry.begin());
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace sentrim::kbio
