// The local board's disks as the programs list them: each enumerated disk's model number. Their
// temperatures are read with the board's other readings (board_readings.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sentrim::readings {

struct DiskReading {
    std::string model;           // empty when the identify data holds none
    std::optional<int> celsius;  // empty: the SMART reading failed
};

// The model of a disk as the monitor's HDD button shows it (from its 512 identify bytes), made
// fit for a terminal: trailing spaces dropped, any byte that is not printable ASCII shown as '?'.
std::string printableModelText(std::span<const uint8_t> identify);

// The disks of the board, enumerated once: the model of each.
std::vector<DiskReading> enumerateDisks();

}  // namespace sentrim::readings
