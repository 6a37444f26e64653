// Where a physical drive's answers come from: the disk behind one PhysicalDriveN device. The
// drive's driver (disk_driver.h) decodes every request the same way and asks its source only for
// the two data sectors and whether SMART can be switched on; a simulated disk and a machine's own
// disk are two such sources.
#pragma once

#include <optional>

#include "ata_sectors.h"

namespace sentrim::board {

// The drive slots of the board: physical drives 0 to 5.
inline constexpr unsigned kDriveSlots = 6;

class DiskSource {
  public:
    virtual ~DiskSource() = default;

    // Whether the drive's driver answers the version request.
    virtual bool answersVersion() const = 0;
    // The IDENTIFY DEVICE sector; nullopt when the disk does not answer (the request fails).
    virtual std::optional<AtaSector> identifySector() = 0;
    // The SMART data sector; nullopt when the disk does not answer (the request fails).
    virtual std::optional<AtaSector> smartSector() = 0;
    // Whether SMART ENABLE OPERATIONS succeeds.
    virtual bool enableSmart() = 0;
};

}  // namespace sentrim::board
