// One set of the readings the monitor shows for the local board, read through the monitoring
// API, and their texts as the sensor panel shows them. Shared by the monitor program and the
// command-line reader so that both show the same thing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sentrim::app {

struct Rail {
    int32_t selector;
    const char* label;
};

// The rails the panel shows, in the order it reads them.
inline constexpr std::array<Rail, 7> kPanelRails = {{{1, "12V"},
                                                     {2, "-12V"},
                                                     {4, "5V"},
                                                     {16, "3.3V"},
                                                     {64, "CPU CORE"},
                                                     {256, "STANDBY"},
                                                     {128, "Li.BATTERY"}}};

struct PanelReadings {
    std::optional<int> cpuCelsius;  // empty: the reading failed
    std::optional<int> mbCelsius;
    int32_t thermalState = 0;          // 0 to 3; kept from the last good processor reading
    std::optional<int32_t> cpuFanRpm;  // 0 when the fan's status is not valid
    std::optional<int32_t> caseFanRpm;
    std::array<std::optional<int32_t>, kPanelRails.size()> millivolts;  // kPanelRails order
};

// Reads every reading of the local board in the panel's order. `thermalState` is the state of
// the previous set (0 at start); a failed processor reading keeps it.
PanelReadings readPanel(int32_t thermalState);

// The panel's texts: "---" for a failed reading.
std::string temperatureText(const std::optional<int>& celsius);
std::string fanText(const std::optional<int32_t>& rpm);
// Volts with two decimals; the millivolts count as signed for selectors 2 and 256 and as
// unsigned for the others, scaled by the single-precision 0.001 in double precision.
std::string voltageText(int32_t selector, const std::optional<int32_t>& millivolts);
double volts(int32_t selector, int32_t millivolts);

}  // namespace sentrim::app
