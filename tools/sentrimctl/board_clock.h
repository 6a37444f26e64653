// The board's real-time clock as sentrimctl shows it, read from the CMOS through the hardware
// access library's driver channel, all of its bytes in one round trip.
#pragma once

#include <optional>
#include <string>

#include "sentrim/platform/local_time.h"

namespace sentrim::tools {

// The board's time (the board keeps local time) once no update is in progress (a few tries);
// empty when the driver cannot be opened, a CMOS byte cannot be read or the clock stays in its
// update.
std::optional<platform::LocalTime> readBoardTime();

// "YYYY-MM-DD hh:mm:ss".
std::string boardTimeText(const platform::LocalTime& time);

// readBoardTime() as text.
std::optional<std::string> readBoardClock();

}  // namespace sentrim::tools
