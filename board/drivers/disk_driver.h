// The driver of one physical drive: decodes one SMART request and answers it from the drive's
// source (disk_source.h), a simulated disk or a machine's own. It checks everything a disk and its
// driver would: the request code, the input and output sizes, the buffer size, every task-file
// register, the drive number and the drive/head byte of the drive it serves, and that the reserved
// bytes are zero.
//
// Requests (all little-endian):
//   SMART_GET_VERSION          input ignored; 24 bytes out: version 1, revision 1, reserved 0,
//                              IDE device map 1 << (drive % 4), capabilities 0x00000005 (LE32),
//                              16 zero bytes.
//   SMART_SEND_DRIVE_COMMAND,  input of at least 32 bytes, by offset: 0-3 buffer size; 4 features,
//   SMART_RCV_DRIVE_DATA       5 sector count, 6 sector number, 7 cylinder low, 8 cylinder high,
//                              9 drive/head, 10 command, 11 reserved; 12 drive number; 13-31
//                              reserved. Bytes after 32 are ignored.
//                              Output: 0-3 the data length, 4-15 the driver status (all zero on
//                              success), then the data.
//
// The three commands the disk answers (drive/head 0xA0 on even drives, 0xB0 on odd ones):
//   identify         RCV   size 512  features 0     count 1 number 1 cyl 0/0       cmd 0xEC  528
//   out enable SMART     SEND  size 0    features 0xD8  count 1 number 1 cyl 0x4F/0xC2 cmd 0xB0 16
//   out read attributes  RCV   size 512  features 0xD0  count 1 number 1 cyl 0x4F/0xC2 cmd 0xB0 528
//   out
//
// Failures: EINVAL for a short input or a command block that is none of the three (under either
// request code), EMSGSIZE for an output capacity below the answer, ENOTTY for an unknown code,
// EIO when the disk does not answer IDENTIFY or SMART READ DATA, refuses SMART ENABLE
// OPERATIONS, or the driver refuses the version request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "disk_source.h"
#include "driver_reply.h"

namespace sentrim::board {

inline constexpr size_t kDriveCommandInputSize = 32;
inline constexpr size_t kDriveOutputHeaderSize = 16;
inline constexpr size_t kDriveVersionSize = 24;
inline constexpr uint32_t kDriveCapabilities = 0x00000005;  // ATA IDENTIFY | SMART

// The drive/head register value that selects drive `drive`.
inline constexpr uint8_t driveHeadFor(unsigned drive) {
    return drive % 2 == 0 ? 0xA0 : 0xB0;
}

// Answers one request to drive `drive` (0-5), whose answers come from `disk`.
DriverReply handleDiskRequest(DiskSource& disk, unsigned drive, uint32_t code,
                              std::span<const uint8_t> input, uint32_t outputCapacity);

}  // namespace sentrim::board
