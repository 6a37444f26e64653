// The thermal word of a temperature sensor and the temperature result of the monitoring API
// share one rule: the low byte is the temperature in degrees Celsius as a signed 8-bit value,
// and a low byte of 0xFF (which is also the API's failure value -1) means the reading failed.
// The top two bits of the hardware's word are the thermal state, 0 to 3.
//
// Pure decoding, no I/O: the library decodes the hardware's word with it and the programs decode
// the API's result with it.
#pragma once

#include <cstdint>
#include <optional>

namespace sentrim::snt {

inline constexpr uint32_t kFailedThermalByte = 0xFF;

// The temperature a thermal word or an API temperature result holds; empty when it failed.
constexpr std::optional<int> thermalCelsius(uint32_t word) {
    if ((word & 0xFF) == kFailedThermalByte) {
        return std::nullopt;
    }
    return static_cast<int8_t>(static_cast<uint8_t>(word & 0xFF));
}

constexpr std::optional<int> thermalCelsius(int32_t result) {
    return thermalCelsius(static_cast<uint32_t>(result));
}

// The thermal state of a hardware thermal word: its top two bits, 0 to 3.
constexpr int32_t thermalState(uint32_t word) {
    return static_cast<int32_t>(word >> 30);
}

}  // namespace sentrim::snt
