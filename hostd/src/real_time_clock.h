// The machine's real-time clock as the time the board's CMOS clock shows. The clock device
// (/dev/rtc0) is opened read-only for each reading and asked for its time (RTC_RD_TIME); it keeps
// UTC, as Linux sets it by default. When it cannot be read (no such device, or another program
// holds it) the system clock stands in, so the CMOS clock always runs.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "board_clock.h"

namespace sentrim::hostd {

// One reading of a real-time clock: its broken-down UTC time, or nothing.
using RtcReader = std::function<std::optional<std::tm>()>;

RtcReader deviceRtcReader(std::string devicePath);

// The time the reader gives, else the system clock's.
sentrim::board::WallClock realTimeClock(RtcReader reader);

}  // namespace sentrim::hostd
