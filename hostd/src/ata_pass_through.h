// The ATA commands sent to a machine's SATA disk, wrapped in the SCSI ATA PASS-THROUGH (16)
// command (opcode 0x85) that the kernel's SCSI layer hands to the disk or its translating
// adapter, and the checks that tell whether one of them really succeeded.
//
// Only two command blocks exist, both reads of one 512-byte sector with the PIO data-in
// protocol: IDENTIFY DEVICE (0xEC) and SMART READ DATA (0xB0, features 0xD0, LBA mid/high
// 0x4F/0xC2). A transport accepts nothing but an AtaPassThroughCommand, and only this file can
// make one, so no other command (nothing that changes the disk) can ever reach a disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sentrim::hostd {

inline constexpr size_t kPassThroughCommandSize = 16;
inline constexpr size_t kPassThroughSectorSize = 512;
// The sense bytes a transport asks for (room for the ATA status return descriptor).
inline constexpr size_t kSenseBufferSize = 32;

class AtaPassThroughCommand {
  public:
    using Bytes = std::array<uint8_t, kPassThroughCommandSize>;

    static AtaPassThroughCommand identifyDevice();
    static AtaPassThroughCommand smartReadData();

    const Bytes& bytes() const { return bytes_; }

  private:
    explicit AtaPassThroughCommand(const Bytes& bytes) : bytes_(bytes) {}

    Bytes bytes_;
};

// What the kernel reported for one command.
struct PassThroughOutcome {
    int error = 0;               // the errno of a failed system call; 0 when the command ran
    uint8_t status = 0;          // SCSI status (0 good, 2 check condition)
    uint16_t hostStatus = 0;     // the adapter's; 0 when fine
    uint16_t driverStatus = 0;   // the SCSI driver's; 0, or only "sense data present"
    std::vector<uint8_t> sense;  // the sense bytes the disk wrote
    size_t transferred = 0;      // data bytes received
};

// Carries one command to one disk. Implementations: SG_IO on the disk's device (sg_io_transport.h)
// and the fakes of the tests.
class PassThroughTransport {
  public:
    virtual ~PassThroughTransport() = default;
    // Runs `command`, receiving its sector into `sector`.
    virtual PassThroughOutcome run(const AtaPassThroughCommand& command,
                                   std::span<uint8_t, kPassThroughSectorSize> sector) = 0;
};

// True when the command ran, the SCSI, adapter and driver statuses are clean, the sense data
// (fixed or descriptor format) shows no error, the ATA status (from the ATA status return
// descriptor, or the fixed format's information bytes) has neither ERR nor DF set, and the whole
// sector arrived.
bool passThroughSucceeded(const PassThroughOutcome& outcome);

}  // namespace sentrim::hostd
