// Voltage and fan limits between the caller's units and the raw values of one byte that the
// firmware keeps, through the hardware library's conversion (which uses the process's current
// voltage reference for the negative rails).
#pragma once

#include <cstdint>
#include <optional>

namespace sentrim::snt {

struct RawLimits {
    uint32_t first;
    uint32_t second;
};

// The raw values of both limits; empty when either cannot be kept: its raw value is above 255
// (a negative result counts as above), or a limit other than 0 converts to 0. A raw value is
// therefore never cut down to fit.
std::optional<RawLimits> rawLimits(uint32_t identifier, int32_t firstLimit, int32_t secondLimit);

// The limit in the caller's units that a stored raw value stands for.
int32_t physicalLimit(uint32_t identifier, uint32_t raw);

}  // namespace sentrim::snt
