// Every alarm limit the firmware keeps, in the user's units (limit_scale.h): the rails', the
// fans' and the two temperature sensors'. The local board's are decoded from one read of the
// firmware's parameter record; a remote board's from the monitoring API's getters over the
// session, whose values give the raw bytes back exactly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "board_sensors.h"
#include "limit_scale.h"
#include "snt_api.h"

namespace sentrim::readings {

using formats::fanName;
using formats::railName;

// The rails the firmware keeps limits for, in selector order.
inline constexpr std::array<int32_t, 10> kThresholdRails = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
// The fans the firmware keeps limits for (0 and 1 are both the processor fan, 2 the case fan).
inline constexpr std::array<int32_t, 4> kThresholdFans = {0, 1, 2, 4};

struct TemperatureSensor {
    int32_t number;
    const char* name;
};
inline constexpr std::array<TemperatureSensor, 2> kTemperatureSensors = {{{1, "CPU"}, {0, "MB"}}};

struct RailThreshold {
    ShownLimits limits;
    // False when the rail reads a value that no limit byte can hold near (its reading's raw value
    // on the limit scale is outside 1 to 255): no limit the firmware can keep means anything for
    // it. Limits that were stored are still shown.
    bool representable = true;
    std::optional<int32_t> millivolts;  // the rail's reading, when it was read
    std::optional<LimitStep> storable;  // the values a limit of the rail can take (storableRange)
};

struct BoardThresholds {
    std::array<std::optional<RailThreshold>, kThresholdRails.size()> rails;  // empty: not read
    std::array<std::optional<ShownLimits>, kThresholdFans.size()> fans;
    // Degrees Celsius, -1 when checking is off; kTemperatureSensors order.
    std::array<std::optional<int32_t>, kTemperatureSensors.size()> temperatures;

    // True when at least one limit was read.
    bool anyRead() const;
    // How many limits could not be read.
    size_t failures() const;
};

// The 3.3V rail's raw reading on the board `session` reaches; empty when it cannot be read.
std::optional<uint32_t> boardReference(SessionHandle session);

// Reads every limit above; a limit the board does not give stays empty.
BoardThresholds readThresholds(SessionHandle session);

// One rail's or fan's limits as the board holds them now (one getter's worth, or the record).
std::optional<ShownLimits> readRailLimits(int32_t selector, SessionHandle session);
std::optional<ShownLimits> readFanLimits(int32_t fan, SessionHandle session);

// Whether a rail reading `millivolts` can have limits near it (see RailThreshold).
bool railRepresentable(int32_t selector, int32_t millivolts, uint32_t reference);

}  // namespace sentrim::readings
