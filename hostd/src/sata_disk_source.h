// A machine's SATA disk (or an ATA disk behind a SAS adapter) as the source of its drive's
// answers: IDENTIFY DEVICE and SMART READ DATA read through ATA pass-through, each time they are
// asked for. A failed command fails its request; nothing is ever made up.
//
// SMART ENABLE OPERATIONS changes the disk, so it is never sent: the request succeeds when the
// disk's IDENTIFY data says SMART is supported and enabled (word 82 bit 0 and word 85 bit 0), and
// fails otherwise, as it would on a disk whose SMART is off.
#pragma once

#include <memory>

#include "ata_pass_through.h"
#include "disk_source.h"

namespace sentrim::hostd {

class SataDiskSource : public sentrim::board::DiskSource {
  public:
    explicit SataDiskSource(std::unique_ptr<PassThroughTransport> transport)
        : transport_(std::move(transport)) {}

    bool answersVersion() const override { return true; }
    std::optional<sentrim::board::AtaSector> identifySector() override;
    std::optional<sentrim::board::AtaSector> smartSector() override;
    bool enableSmart() override;

  private:
    std::optional<sentrim::board::AtaSector> read(const AtaPassThroughCommand& command);

    std::unique_ptr<PassThroughTransport> transport_;
};

// Whether IDENTIFY data says SMART is supported and enabled.
bool identifyShowsSmartEnabled(const sentrim::board::AtaSector& identify);

}  // namespace sentrim::hostd
