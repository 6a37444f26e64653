// The two disk operations of the library over any drive transport: listing the disks that answer
// IDENTIFY DEVICE, and reading one SMART attribute of a drive. Every drive opened here is closed
// again before the operation returns or opens the next one; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "drive_transport.h"
#include "smart_commands.h"

namespace sentrim::kbio {

// Opens drives 0, 1, ... in turn until one cannot be opened (or all kDriveCount were tried). Each
// drive gets the version request and IDENTIFY DEVICE; a drive that answers IDENTIFY has its 512
// bytes copied into the next free 512-byte slot of `identify` and counts. A drive that does not
// answer IDENTIFY is skipped. `count` is set to 0 first and holds the disks found so far at every
// moment. Returns false when a drive refuses the version request, else true. Slots that
// `identify` cannot hold completely are never written; the enumeration ends when it is full.
bool enumerateDisks(DriveTransport& transport, int32_t& count, std::span<uint8_t> identify);

// Sends the version request, SMART ENABLE OPERATIONS and SMART READ DATA to `drive` and returns
// the first table entry for `attribute`. nullopt for a drive number outside 0 to kDriveCount - 1
// (no drive is opened then), a drive that cannot be opened, a refused or malformed reply, or an
// attribute the table does not hold.
std::optional<AttributeEntry> readSmartAttribute(DriveTransport& transport, int32_t drive,
                                                 int32_t attribute);

}  // namespace sentrim::kbio
