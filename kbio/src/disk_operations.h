// The two disk operations of the library over any device back-end: listing the disks that answer
// IDENTIFY DEVICE, and reading one SMART attribute of a drive. Drive N is the device called
// "PhysicalDriveN". Every drive opened here is closed again before the operation returns or opens
// the next one; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device.h"
#include "smart_commands.h"

namespace sentrim::kbio {

// The highest drive number that is ever opened, plus one.
inline constexpr int kDriveCount = 6;

// The device name of drive `drive`.
std::string driveDeviceName(int drive);

// Opens drives 0, 1, ... in turn until one cannot be opened (or all kDriveCount were tried). Each
// drive gets the version request and IDENTIFY DEVICE; a drive that answers IDENTIFY has its 512
// bytes copied into the next free 512-byte slot of `identify` and counts. A drive that does not
// answer IDENTIFY is skipped. `count` is set to 0 first and holds the disks found so far at every
// moment. Returns false when a drive refuses the version request, else true. Slots that
// `identify` cannot hold completely are never written; the enumeration ends when it is full.
bool enumerateDisks(DeviceOpener& devices, int32_t& count, std::span<uint8_t> identify);

// Sends the version request, SMART ENABLE OPERATIONS and SMART READ DATA to `drive` and returns
// the first table entry for `attribute`. nullopt for a drive number outside 0 to kDriveCount - 1
// (no drive is opened then), a drive that cannot be opened, a refused or malformed reply, or an
// attribute the table does not hold.
std::optional<AttributeEntry> readSmartAttribute(DeviceOpener& devices, int32_t drive,
                                                 int32_t attribute);

}  // namespace sentrim::kbio
