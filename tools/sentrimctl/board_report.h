// What sentrimctl prints for one set of readings: a table for people, or one JSON object per
// line for scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disk_readings.h"
#include "panel_readings.h"

namespace sentrim::tools {

struct BoardIdentity {
    std::string root;
    uint32_t driverVersion = 0;
    uint32_t libraryVersion = 0;
    std::optional<std::string> boardClock;  // "YYYY-MM-DD hh:mm:ss" from the real-time clock
};

std::string formatReport(const BoardIdentity& board, const app::PanelReadings& readings,
                         const std::vector<DiskReading>& disks);
std::string formatJson(const BoardIdentity& board, const app::PanelReadings& readings,
                       const std::vector<DiskReading>& disks, const std::string& timestamp);

// The thermal state in words: 0 "normal", 1 to 3 "processor hot".
const char* thermalStateText(int32_t state);

}  // namespace sentrim::tools
