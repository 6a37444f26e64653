// The texts of the readings as the monitor's sensor panel shows them; sentrimctl prints the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sentrim::readings {

// "---" for a failed reading.
std::string temperatureText(const std::optional<int>& celsius);
std::string fanText(const std::optional<int32_t>& rpm);
// Volts with two decimals; the millivolts count as signed for selectors 2 and 256 and as
// unsigned for the others, scaled by the single-precision 0.001 in double precision.
std::string voltageText(int32_t selector, const std::optional<int32_t>& millivolts);
double volts(int32_t selector, int32_t millivolts);

}  // namespace sentrim::readings
