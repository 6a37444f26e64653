// The texts of the readings as the monitor's sensor panel shows them; sentrimctl prints the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "limit_scale.h"

namespace sentrim::readings {

// "---" for a failed reading.
std::string temperatureText(const std::optional<int>& celsius);
std::string fanText(const std::optional<int32_t>& rpm);
// Volts with two decimals; the millivolts count as signed for selectors 2 and 256 and as
// unsigned for the others, scaled by the single-precision 0.001 in double precision.
std::string voltageText(int32_t selector, const std::optional<int32_t>& millivolts);
double volts(int32_t selector, int32_t millivolts);

// The one spelling of each unit on the command line and in the exporter's help.
inline constexpr const char* kRpmUnit = "rpm";
inline constexpr const char* kMillivoltUnit = "mV";
inline constexpr const char* kVoltUnit = "V";
inline constexpr const char* kCelsiusUnit = "C";

// A limit for people: "3381 rpm", "none" (no limit) or "not representable".
std::string limitText(const ShownLimit& limit, const char* unit);

// What the firmware does with a rail's and a fan's limits, in the words every tool uses.
inline constexpr const char* kLimitRoles =
    "A rail alarms below its lower and above its upper limit (the smaller and the larger of\n"
    "the two set; a single limit is both). A fan alarms below the slower of its two limits;\n"
    "the other raises no alarm. A limit of 0 is none. Each limit is kept as one byte, so it\n"
    "shows the value at which its alarm starts, within one step of the value set.";

}  // namespace sentrim::readings
