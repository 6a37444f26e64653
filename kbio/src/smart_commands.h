// The disk commands the library sends and the checks of what comes back: the 32-byte command
// blocks of IDENTIFY DEVICE, SMART ENABLE OPERATIONS and SMART READ DATA for a drive, the
// validation of replies whose lengths come from outside, and the lookup of an attribute in a
// SMART data sector. Pure functions over bytes; nothing here reaches a drive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sentrim::kbio {

// Command input: buffer size (LE32), the eight ATA register bytes (features, sector count,
// sector number, cylinder low, cylinder high, drive/head, command, reserved), the drive number
// and 19 reserved bytes.
inline constexpr size_t kCommandBlockBytes = 32;
inline constexpr size_t kBufferSizeOffset = 0;
inline constexpr size_t kFeaturesOffset = 4;
inline constexpr size_t kSectorCountOffset = 5;
inline constexpr size_t kSectorNumberOffset = 6;
inline constexpr size_t kCylinderLowOffset = 7;
inline constexpr size_t kCylinderHighOffset = 8;
inline constexpr size_t kDriveHeadOffset = 9;
inline constexpr size_t kCommandOffset = 10;
inline constexpr size_t kDriveNumberOffset = 12;

// Command output: the data length (LE32), the driver status (byte 4 the driver's error code,
// byte 5 the drive's error register, the rest reserved), then the data.
inline constexpr size_t kReplyHeaderBytes = 16;
inline constexpr size_t kDriverErrorOffset = 4;
inline constexpr size_t kSectorBytes = 512;

// The version reply: version, revision, reserved, the device map, capabilities (LE32) and
// 16 reserved bytes.
inline constexpr size_t kVersionReplyBytes = 24;

// The SMART data sector: a revision word, then the attribute table.
inline constexpr size_t kAttributeTableOffset = 2;
inline constexpr size_t kAttributeEntryBytes = 12;
inline constexpr size_t kAttributeEntries = 30;

using AttributeEntry = std::array<uint8_t, kAttributeEntryBytes>;

enum class DiskCommand { kIdentify, kEnableSmart, kReadAttributes };

struct CommandRequest {
    uint32_t code = 0;  // SMART_SEND_DRIVE_COMMAND or SMART_RCV_DRIVE_DATA
    std::array<uint8_t, kCommandBlockBytes> input{};
    uint32_t outputCapacity = 0;  // header plus data
    uint32_t dataBytes = 0;       // the data the command transfers: 512 or 0
};

// The request that runs `command` on drive `drive` (0 to 5): the drive number goes into the block
// and selects the device bit of the drive/head register (0xA0 for even drives, 0xB0 for odd).
CommandRequest buildCommand(DiskCommand command, int drive);

// True when `returned` (the bytes a drive returned for the version request) is a whole version
// reply.
bool versionReplyValid(std::span<const uint8_t> returned);

// The data of a command reply, or nullopt when the reply does not hold it: fewer bytes returned
// than the header and the data, a header that declares less data than the command transfers,
// or a driver error. The span lies inside `returned`; a command without data gives an empty span.
std::optional<std::span<const uint8_t>> commandReplyData(const CommandRequest& request,
                                                         std::span<const uint8_t> returned);

// The first entry of a SMART data sector whose attribute number equals `attribute`, looking at
// the 30 entries from the first. Attribute 0 finds the first empty entry (attribute number 0,
// whatever its other bytes hold); numbers outside 0 to 255 never match. Entries that `sector`
// does not hold completely are not looked at.
std::optional<AttributeEntry> findAttribute(std::span<const uint8_t> sector, int32_t attribute);

}  // namespace sentrim::kbio
