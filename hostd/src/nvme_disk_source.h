// A machine's NVMe disk as the source of its drive's answers, shaped as an ATA disk so the
// library reads it unchanged:
//   IDENTIFY: built from Identify Controller (serial bytes 4-23, model 24-63, firmware revision
//     64-71, ASCII padded with spaces) in the ATA string layout, the capacity given at creation
//     (the namespace size; 0 when unknown), a solid-state rotation rate, SMART supported and on.
//   SMART data: one attribute, 194, whose raw byte 0 and current and worst values are the
//     composite temperature of the SMART / Health Information log (bytes 1-2, kelvin) in degrees
//     Celsius, clamped to 0-255 (the values to 1-253).
// Both are read from the disk each time they are asked for; a failed command fails its request.
// SMART ENABLE OPERATIONS sends nothing and succeeds while the disk answers Identify.
#pragma once

#include <cstdint>
#include <memory>

#include "disk_source.h"
#include "nvme_admin.h"

namespace sentrim::hostd {

class NvmeDiskSource : public sentrim::board::DiskSource {
  public:
    NvmeDiskSource(std::unique_ptr<NvmeTransport> transport, uint64_t sectors)
        : transport_(std::move(transport)), sectors_(sectors) {}

    bool answersVersion() const override { return true; }
    std::optional<sentrim::board::AtaSector> identifySector() override;
    std::optional<sentrim::board::AtaSector> smartSector() override;
    bool enableSmart() override { return identifySector().has_value(); }

  private:
    std::unique_ptr<NvmeTransport> transport_;
    uint64_t sectors_;
};

}  // namespace sentrim::hostd
