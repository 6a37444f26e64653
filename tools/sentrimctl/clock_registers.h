// The board clock's CMOS registers as sentrimctl reads them: which bytes, in what order, and the
// time they hold (binary or BCD, 24- or 12-hour, as status register B says).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sentrim/platform/local_time.h"

namespace sentrim::tools {

// The bytes of one reading of the clock, in the order they are read: status registers A and B,
// then the time from the hour down, the century before the year.
enum ClockRegister { kStatusA, kStatusB, kHour, kCentury, kYear, kMonth, kDay, kMinute, kSecond };
inline constexpr std::array<uint32_t, 9> kClockRegisterIndexes = {0x0A, 0x0B, 0x04, 0x32, 0x09,
                                                                  0x08, 0x07, 0x02, 0x00};
using ClockBytes = std::array<uint8_t, kClockRegisterIndexes.size()>;

// The time the bytes hold; empty while status register A shows an update in progress (bit 7), when
// the bytes may be half old and half new.
std::optional<platform::LocalTime> clockTime(const ClockBytes& bytes);

}  // namespace sentrim::tools
