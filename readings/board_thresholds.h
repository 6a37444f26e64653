// Every alarm limit the firmware keeps, read through the monitoring API (the local board or a
// session): the rails', the fans' and the two temperature sensors'.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "snt_api.h"

namespace sentrim::readings {

// The rails the firmware keeps limits for, in selector order.
inline constexpr std::array<int32_t, 10> kThresholdRails = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
// The fans the firmware keeps limits for (0 and 1 are both the processor fan, 2 the case fan).
inline constexpr std::array<int32_t, 4> kThresholdFans = {0, 1, 2, 4};

struct TemperatureSensor {
    int32_t number;
    const char* name;
};
inline constexpr std::array<TemperatureSensor, 2> kTemperatureSensors = {{{1, "CPU"}, {0, "MB"}}};

// A rail's or a fan's limits as the API gives them (millivolts or rpm); enable 1: checking on.
struct Limits {
    int32_t enable = 0;
    int32_t first = 0;
    int32_t second = 0;
};

struct BoardThresholds {
    std::array<std::optional<Limits>, kThresholdRails.size()> rails;  // empty: not read
    std::array<std::optional<Limits>, kThresholdFans.size()> fans;
    // Degrees Celsius, -1 when checking is off; kTemperatureSensors order.
    std::array<std::optional<int32_t>, kTemperatureSensors.size()> temperatures;

    // True when at least one limit was read.
    bool anyRead() const;
    // How many limits could not be read.
    size_t failures() const;
};

// Reads every limit above; a limit the board does not give stays empty.
BoardThresholds readThresholds(SessionHandle session);

// The panel's name of a rail ("12V"), or "selector N" for one the panel does not show.
std::string railName(int32_t selector);

}  // namespace sentrim::readings
