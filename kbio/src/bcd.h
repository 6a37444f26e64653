// Two binary-coded decimal digits in a byte, as the real-time clock and the firmware keep them.
#pragma once

#include <cstdint>

namespace sentrim::kbio {

// High nibble tens, low nibble units; nibbles above 9 count as they stand (0xFF gives 165).
constexpr uint32_t fromBcd(uint8_t byte) {
    return (byte & 0x0Fu) + ((byte >> 4) & 0x0Fu) * 10u;
}

// (value / 10) in the high nibble, value % 10 in the low one; meant for 0 to 99 (larger values
// spill into higher bits, unsigned division as the firmware's callers do it).
constexpr uint32_t toBcd(uint32_t value) {
    return ((value / 10u) << 4) | (value % 10u);
}

}  // namespace sentrim::kbio
