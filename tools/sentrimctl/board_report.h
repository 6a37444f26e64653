// What sentrimctl prints for one set of readings: a table for people, or one JSON object per
// line for scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board_readings.h"
#include "disk_list.h"

namespace sentrim::tools {

struct BoardIdentity {
    std::string root;
    uint32_t driverVersion = 0;
    uint32_t libraryVersion = 0;
    std::optional<std::string> boardClock;  // "YYYY-MM-DD hh:mm:ss" from the real-time clock
    std::string remote;  // "HOST:PORT" of a board read through a session; empty for the local one
};

// The thermal state is shown only next to a processor temperature that was read: after a failed
// one it is "---" (null in JSON), never the state of an earlier reading.
std::string formatReport(const BoardIdentity& board, const readings::BoardReadings& readings,
                         const std::vector<readings::DiskReading>& disks);
std::string formatJson(const BoardIdentity& board, const readings::BoardReadings& readings,
                       const std::vector<readings::DiskReading>& disks,
                       const std::string& timestamp);

// What a watch prints for a round in which the board's driver (at `driverPath`) did not answer.
std::string formatUnreachable(const BoardIdentity& board, const std::string& driverPath);
std::string formatUnreachableJson(const std::string& timestamp);

// The thermal state in words: 0 "normal", 1 to 3 "processor hot".
const char* thermalStateText(int32_t state);

}  // namespace sentrim::tools
