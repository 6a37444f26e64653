/*
 * Turns an admin command into the kernel's request structure, issues it on the held device and
 * sorts the result into a system error or a controller status.
 */
#include "nvme_ioctl_transport.h"

#include <linux/nvme_ioctl.h>

#include <cerrno>
#include <cstdint>

#include "device_ioctl.h"

namespace sentrim::hostd {

NvmeOutcome NvmeIoctlTransport::run(const NvmeAdminCommand& command, std::span<uint8_t> data) {
    NvmeOutcome outcome;
    // The kernel writes data_len bytes at the given address, so a buffer of another size is
    // refused before anything is sent.
    if (data.size() != command.dataLength()) {
        outcome.error = EINVAL;
        return outcome;
    }
    nvme_admin_cmd request{};
    request.opcode = command.opcode();
    request.nsid = command.namespaceId();
    request.addr = reinterpret_cast<uintptr_t>(data.data());
    request.data_len = command.dataLength();
    request.cdw10 = command.cdw10();
    request.timeout_ms = static_cast<uint32_t>(timeout_.count());
    const int result = uninterruptedIoctl(device_.get(), NVME_IOCTL_ADMIN_CMD, &request);
    if (result < 0) {
        outcome.error = errno;
    } else {
        outcome.status = static_cast<uint32_t>(result);  // the controller's status field
    }
    return outcome;
}

}  // namespace sentrim::hostd
