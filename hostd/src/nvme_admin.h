// The NVMe admin commands sent to a machine's NVMe disk, and the transport that carries them.
//
// Only two commands exist, both reads: Identify Controller (opcode 0x06, CNS 1, 4096 bytes) and
// Get Log Page for the SMART / Health Information log (opcode 0x02, log 0x02, 512 bytes, all
// namespaces). A transport accepts nothing but an NvmeAdminCommand, and only this file can make
// one, so no other command can ever reach a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sentrim::hostd {

inline constexpr size_t kIdentifyControllerSize = 4096;
inline constexpr size_t kHealthLogSize = 512;

class NvmeAdminCommand {
  public:
    static NvmeAdminCommand identifyController();
    static NvmeAdminCommand healthLog();

    uint8_t opcode() const { return opcode_; }
    uint32_t namespaceId() const { return namespaceId_; }
    uint32_t cdw10() const { return cdw10_; }
    // The bytes the command transfers from the disk.
    uint32_t dataLength() const { return dataLength_; }

  private:
    NvmeAdminCommand(uint8_t opcode, uint32_t namespaceId, uint32_t cdw10, uint32_t dataLength)
        : opcode_(opcode), namespaceId_(namespaceId), cdw10_(cdw10), dataLength_(dataLength) {}

    uint8_t opcode_;
    uint32_t namespaceId_;
    uint32_t cdw10_;
    uint32_t dataLength_;
};

// What came of one command: the errno of a failed system call, or the NVMe status the controller
// completed it with (0: success).
struct NvmeOutcome {
    int error = 0;
    uint32_t status = 0;

    bool succeeded() const { return error == 0 && status == 0; }
};

// Carries one admin command to one disk. Implementations: the kernel's admin ioctl
// (nvme_ioctl_transport.h) and the fakes of the tests.
class NvmeTransport {
  public:
    virtual ~NvmeTransport() = default;
    // Runs `command`, receiving its data into `data`, which holds exactly command.dataLength()
    // bytes.
    virtual NvmeOutcome run(const NvmeAdminCommand& command, std::span<uint8_t> data) = 0;
};

}  // namespace sentrim::hostd
