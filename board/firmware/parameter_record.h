// The firmware's parameter record (1976 bytes, little-endian): the limits its alarms check, the
// board's settings and its system information, with the default a fresh board holds. A pure
// model: offsets, the checksum and the default record.
//
// The default board's record:
//   0     "SPRM" (header word 1), 4: 1976 (header word 2), 8: checksum, 12-23: status words 0
//   24    system information block (1508 bytes): NUL-padded ASCII fields
//           +0 maker (32) "KESTREL BOARDWORKS", +32 board (32) "SBX-4410",
//           +64 board revision (16) "B2", +80 serial number (32) "SBX4410-26-003187",
//           +112 firmware name (32) "SAR 1.5.10"; the rest zero
//   1532  date 2026-06-15 in BCD (0x2026, 0x06, 0x15); 1536 version 0x0001050A (1.5.10)
//   fans 0, 1, 2, 4: limit checking on, firstLimit (the upper limit) 8000 rpm, secondLimit (the
//        lower limit) 1200 rpm
//   processor limit 85 °C, main board 60 °C, both on
//   rails: on, firstLimit the upper and secondLimit the lower limit, the rail's nominal value
//          (sensors.h) ±10 % (for the negative rails the limit further from zero is the lower
//          one); a rail whose limits do not fit in 8 bits stays off (-12 V, -5 V, selector 32,
//          Li battery)
//   limits are raw values in the encoding the library stores them in: the conversion from
//   physical units to raw (sensor_conversion.h)
//   watchdog mode 0 (off), watchdog time 60; board parameters 0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sentrim::board {

inline constexpr size_t kParameterRecordSize = 1976;
using ParameterRecord = std::array<uint8_t, kParameterRecordSize>;

namespace parameter_offsets {
inline constexpr size_t kChecksum = 8;
inline constexpr size_t kStatus1 = 12;
inline constexpr size_t kStatus2 = 16;
inline constexpr size_t kStatus3 = 20;
inline constexpr size_t kSystemInfo = 24;
inline constexpr size_t kSystemInfoSize = 1508;
inline constexpr size_t kYear = 1532;
inline constexpr size_t kMonth = 1534;
inline constexpr size_t kDay = 1535;
inline constexpr size_t kVersion = 1536;
inline constexpr size_t kFanBlocks = 1544;  // fans 0, 1, 2, 4, 16 bytes each
inline constexpr size_t kProcessorThermal = 1608;
inline constexpr size_t kBoardThermal = 1620;
inline constexpr size_t kBoardParameter2 = 1632;
inline constexpr size_t kVoltageBlocks = 1636;  // selectors 1, 2, 4, 8, 16, 32, 256, 128, 64, 512
inline constexpr size_t kBoardParameter1 = 1796;
inline constexpr size_t kWatchdogMode = 1800;
inline constexpr size_t kWatchdogTime = 1804;
inline constexpr size_t kBoardParameter4 = 1828;
// Within a threshold block.
inline constexpr size_t kEnable = 0;
inline constexpr size_t kSecondLimit = 8;
inline constexpr size_t kFirstLimit = 12;
// Within a thermal block.
inline constexpr size_t kThermalLimit = 8;
}  // namespace parameter_offsets

// The exclusive-or of the 32-bit words from offset 24 to the end, plus 1.
uint32_t parameterChecksum(std::span<const uint8_t, kParameterRecordSize> record);
bool parameterChecksumValid(std::span<const uint8_t, kParameterRecordSize> record);

ParameterRecord defaultParameterRecord();

}  // namespace sentrim::board
