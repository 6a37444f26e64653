// Conversion between the raw fan counts and voltage readings of the board and revolutions per
// minute or millivolts. Pure arithmetic, no hardware access: the library's sensor readings and
// threshold functions use it, and so does the board simulator, so that the raw answers it gives
// convert to the values it shows.
#pragma once

#include <cstdint>

namespace sentrim::kbio {

// A conversion identifier is one of these bases plus a fan number (0, 1, 2 or 4) or plus one
// voltage selector bit (1, 2, 4, ... 2048).
inline constexpr uint32_t kFanIdentifierBase = 0x40000000;
inline constexpr uint32_t kVoltageIdentifierBase = 0x80000000;

// Conversion directions.
inline constexpr int32_t kRawToPhysical = 1;
inline constexpr int32_t kPhysicalToRaw = 0;

// Converts a raw fan count / voltage reading to rpm / millivolts (direction 1) or back (direction
// 0). Writes `result` and returns true for a known identifier and direction; otherwise leaves
// `result` untouched and returns false. `voltageReference` is F (the raw reading of voltage
// channel 16), which only the conversions of selectors 2 and 8 use.
//
// The arithmetic is the board's fixed-point recipe carried out in double precision, left to right,
// with the single-precision factors widened exactly from their bit patterns; every result is the
// low 32 bits of the product truncated toward zero. The two directions use different scales for
// most rails and are not inverses of each other.
bool convertSensorValue(uint32_t identifier, int32_t value, int32_t& result, int32_t direction,
                        uint32_t voltageReference);

}  // namespace sentrim::kbio
