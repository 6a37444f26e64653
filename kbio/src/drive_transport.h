// How the library reaches a physical drive: a drive device with one pass-through hook, and a
// transport that opens drive N. The SMART command logic talks only to these two interfaces and
// never issues a system call itself.
//
// The default back-end opens "$SENTRIM_ROOT/dev/PhysicalDriveN", a device socket that carries the
// same framed control requests as the KBIODD channel; SENTRIM_ROOT is read anew on every open.
//
// Another back-end plugs in by implementing DriveTransport and DriveDevice and nothing else. One
// for real disks would open the block device that stands for drive N (for instance /dev/sdX with
// O_RDWR | O_NONBLOCK) and let its control() translate the three SMART request codes: the version
// request is answered from what the device supports; a send or receive request has its 32-byte
// command block unpacked by offset (register bytes, drive number, buffer size) into an ATA
// PASS-THROUGH command issued with the SG_IO ioctl, and the answer packed back as the 16-byte
// header followed by the data. The command blocks, the reply checks and the attribute lookup stay
// exactly as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace sentrim::kbio {

// The highest drive number a transport is asked to open, plus one.
inline constexpr int kDriveCount = 6;

struct DriveControlResult {
    bool ok = false;             // the drive completed the request successfully
    uint32_t bytesReturned = 0;  // bytes the drive says it returned; checked by the caller
};

// One open drive. Destroying it closes the drive.
class DriveDevice {
  public:
    virtual ~DriveDevice() = default;

    // Sends one request and waits for its answer. At most output.size() bytes are stored in
    // output; a back-end may report more in bytesReturned, so callers never read past
    // output.size() whatever it says.
    virtual DriveControlResult control(uint32_t code, std::span<const uint8_t> input,
                                       std::span<uint8_t> output) = 0;
};

class DriveTransport {
  public:
    virtual ~DriveTransport() = default;

    // Opens drive `drive` (0 to kDriveCount - 1); null when the drive cannot be opened.
    virtual std::unique_ptr<DriveDevice> open(int drive) = 0;
};

// The transport the exported functions use: the device sockets under the current root. It keeps
// no state between calls and may be used from several threads at once.
DriveTransport& systemDriveTransport();

}  // namespace sentrim::kbio
