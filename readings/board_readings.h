// One set of the local board's readings, read in the one order the monitor and sentrimctl both
// use: the processor and case fans, the rails, the processor and main-board temperatures, then
// the disks' SMART temperatures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board_sensors.h"
#include "sensor_source.h"

namespace sentrim::readings {

using formats::kBoardSensor;
using formats::kCaseFan;
using formats::kPanelRails;
using formats::kProcessorFan;
using formats::kProcessorSensor;
using formats::Rail;

// A disk's temperature is SMART attribute 194, its first raw byte.
inline constexpr int32_t kTemperatureAttribute = 194;
inline constexpr size_t kTemperatureByte = 5;

struct DiskTemperature {
    int32_t drive = 0;
    std::optional<int> celsius;  // empty: the SMART reading failed
    SmartRecord entry{};         // attribute 194's table entry; all zeros when the reading failed
};

struct BoardReadings {
    int32_t cpuResult = -1;  // the temperature results as the API returned them
    int32_t mbResult = -1;
    std::optional<int> cpuCelsius;  // empty: the reading failed
    std::optional<int> mbCelsius;
    // 0 to 3. Written by a successful processor reading; a failed one leaves the state it was
    // given, which may be stale: show it only next to a processor temperature.
    int32_t thermalState = 0;
    std::optional<int32_t> cpuFanRpm;  // 0 when the fan's status is not valid
    std::optional<int32_t> caseFanRpm;
    std::array<std::optional<int32_t>, kPanelRails.size()> millivolts;  // kPanelRails order
    std::vector<DiskTemperature> disks;                                 // `drives` order
};

// A fan reading by the API's rule: empty when the call failed (`result` 0), the speed when the
// status says it is valid (1), else 0.
std::optional<int32_t> fanRpm(int32_t result, int32_t speed, int32_t status);

// Reads every reading, in the order above, and the temperature of each drive in `drives`.
// `thermalState` is the state of the previous set (0 at start).
BoardReadings readBoard(SensorSource& source, int32_t thermalState,
                        std::span<const int32_t> drives);

}  // namespace sentrim::readings
