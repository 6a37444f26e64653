// The board's physical memory as the driver's READ_PHYSICAL and WRITE_PHYSICAL requests see it:
// the firmware segment (read-only) and the driver's areas (read-write) are mapped; every other
// byte reads 0xFF and takes writes without keeping them, as an unmapped bus does. A pure model.
#pragma once

#include <cstdint>
#include <span>

#include "driver_areas.h"
#include "firmware_segment.h"

namespace sentrim::board {

enum class PhysicalAccess {
    kDone,
    kOutOfRange,       // the range passes the end of the 32-bit address space
    kFirmwareSegment,  // a write that touches the firmware segment; nothing is written
};

// Copies out.size() bytes from physical `address` on.
PhysicalAccess readPhysical(const FirmwareSegment& firmware, const DriverAreas& areas,
                            uint32_t address, std::span<uint8_t> out);

// Writes `data` at physical `address`; all or nothing.
PhysicalAccess writePhysical(DriverAreas& areas, uint32_t address, std::span<const uint8_t> data);

}  // namespace sentrim::board
