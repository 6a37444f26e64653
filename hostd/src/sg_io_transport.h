// ATA PASS-THROUGH commands carried to a disk by the kernel's SCSI generic ioctl (SG_IO) on the
// disk's open device (a whole-disk block device such as /dev/sda, or its /dev/sgN). SG_IO works on
// a read-only open for these reads; for ATA pass-through the kernel asks for CAP_SYS_RAWIO.
#pragma once

#include <chrono>

#include "ata_pass_through.h"
#include "sentrim/platform/unique_descriptor.h"

namespace sentrim::hostd {

class SgIoTransport : public PassThroughTransport {
  public:
    // Takes `device`; every command ends within `timeout` (the kernel aborts it then).
    SgIoTransport(platform::UniqueDescriptor device, std::chrono::milliseconds timeout)
        : device_(std::move(device)), timeout_(timeout) {}

    PassThroughOutcome run(const AtaPassThroughCommand& command,
                           std::span<uint8_t, kPassThroughSectorSize> sector) override;

  private:
    platform::UniqueDescriptor device_;
    std::chrono::milliseconds timeout_;
};

}  // namespace sentrim::hostd
