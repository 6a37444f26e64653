// The raw sensor answers for physical values: the inverse of the library's conversion
// (sensor_conversion.h), chosen so that converting the answer gives the value back as closely as
// the raw form allows. Both the simulated sensors and a machine's hardware answer through these.
#pragma once

#include <cstdint>
#include <optional>

namespace sentrim::board {

// The request identifiers the driver answers.
inline constexpr uint32_t kSensorThermalCount = 2;  // 0 main board, 1 processor
inline constexpr uint32_t kSensorFanHeaders = 5;    // driver fans 0 to 4
inline constexpr uint32_t kReferenceSelector = 16;  // the negative rails are measured against it
// The reference rail's nominal value (3.3 V).
inline constexpr int kReferenceMillivolts = 3300;
inline constexpr uint32_t kHighestSelector = 2048;

// Raw forms with a meaning of their own.
inline constexpr uint32_t kStoppedFanCount = 0xFFFF;
inline constexpr uint32_t kFailedFanCount = 0;
inline constexpr uint32_t kFailedWord = 0xFFFFFFFF;
inline constexpr uint32_t kThermalFailedByte = 0xFF;

// A single-bit selector from 1 to 2048.
bool isVoltageSelector(uint32_t selector);
// Selectors 2 and 8, converted against selector 16's raw reading.
bool needsReference(uint32_t selector);

// A temperature, limited to a signed byte.
uint32_t thermalRaw(int celsius);
// The count of driver fan `driverFan` (0 to 4) turning at `rpm`; a speed closer to standing
// still than to the slowest count reads as stopped.
uint32_t fanCount(uint32_t driverFan, int rpm);
// The word of rail `selector` at `millivolts`; `reference` is selector 16's raw reading, used by
// the negative rails only.
uint32_t railRaw(uint32_t selector, int millivolts, uint32_t reference);
// The library's raw-to-physical conversion of a rail's word.
int64_t railMillivolts(uint32_t selector, uint32_t raw, uint32_t reference);

// The same raw forms for a value read from real hardware, which may be anything: nullopt for a
// value the board's encoding cannot carry (a temperature outside a signed byte; a speed or a
// voltage farther from every raw value's conversion than one raw step), which such a source
// reports as a failed reading, never as the nearest value the encoding carries.
std::optional<uint32_t> thermalRawWithin(int celsius);
std::optional<uint32_t> fanCountWithin(uint32_t driverFan, int rpm);
std::optional<uint32_t> railRawWithin(uint32_t selector, int millivolts, uint32_t reference);

}  // namespace sentrim::board
