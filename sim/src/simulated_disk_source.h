// A simulated disk (ata_disk.h) as the source of its drive's answers.
#pragma once

#include "ata_disk.h"
#include "disk_source.h"

namespace boardsim {

class SimulatedDiskSource : public DiskSource {
  public:
    explicit SimulatedDiskSource(const AtaDisk& disk) : disk_(disk) {}

    bool answersVersion() const override { return disk_.answersVersion(); }
    std::optional<AtaSector> identifySector() override {
        return disk_.answersIdentify() ? std::optional(disk_.identifySector()) : std::nullopt;
    }
    std::optional<AtaSector> smartSector() override { return disk_.smartSector(); }
    bool enableSmart() override { return true; }

  private:
    const AtaDisk& disk_;
};

}  // namespace boardsim
