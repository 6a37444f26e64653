#include "clock_registers.h"

namespace sentrim::tools {

namespace {

constexpr uint8_t kUpdateInProgress = 0x80;  // status register A
constexpr uint8_t kBinary = 0x04;            // status register B: binary, not BCD
constexpr uint8_t kHours24 = 0x02;           // status register B: 24-hour, not 12-hour
constexpr uint8_t kPm = 0x80;                // the hour byte in 12-hour mode

int decode(int value, bool binary) {
    return binary ? value : (value >> 4) * 10 + (value & 15);
}

}  // namespace

std::optional<platform::LocalTime> clockTime(const ClockBytes& bytes) {
    if ((bytes[kStatusA] & kUpdateInProgress) != 0) {
        return std::nullopt;
    }
    const bool binary = (bytes[kStatusB] & kBinary) != 0;
    const bool hours24 = (bytes[kStatusB] & kHours24) != 0;
    const auto field = [&bytes, binary](ClockRegister byte) { return decode(bytes[byte], binary); };
    int hour = bytes[kHour];
    const bool pm = !hours24 && (hour & kPm) != 0;
    hour = decode(hour & ~kPm, binary);
    if (!hours24) {
        hour = hour % 12 + (pm ? 12 : 0);
    }
    platform::LocalTime time;
    time.year = field(kCentury) * 100 + field(kYear);
    time.month = field(kMonth);
    time.day = field(kDay);
    time.hour = hour;
    time.minute = field(kMinute);
    time.second = field(kSecond);
    return time;
}

}  // namespace sentrim::tools
