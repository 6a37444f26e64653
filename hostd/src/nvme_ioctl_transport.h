// NVMe admin commands carried by the kernel's admin ioctl (NVME_IOCTL_ADMIN_CMD) on the disk's open
// controller character device (/dev/nvme0) or namespace block device (/dev/nvme0n1).
#pragma once

#include <chrono>

#include "nvme_admin.h"
#include "sentrim/platform/unique_descriptor.h"

namespace sentrim::hostd {

class NvmeIoctlTransport : public NvmeTransport {
  public:
    // Takes `device`; every command ends within `timeout` (the kernel aborts it then).
    NvmeIoctlTransport(platform::UniqueDescriptor device, std::chrono::milliseconds timeout)
        : device_(std::move(device)), timeout_(timeout) {}

    NvmeOutcome run(const NvmeAdminCommand& command, std::span<uint8_t> data) override;

  private:
    platform::UniqueDescriptor device_;
    std::chrono::milliseconds timeout_;
};

}  // namespace sentrim::hostd
