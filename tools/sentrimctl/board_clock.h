// The board's real-time clock as sentrimctl shows it, read from the CMOS through libkbio.
#pragma once

#include <optional>
#include <string>

#include "sentrim/platform/local_time.h"

namespace sentrim::tools {

// The board's time (the board keeps local time) once no update is in progress (a few tries);
// empty when the CMOS cannot be read or stays in its update.
std::optional<platform::LocalTime> readBoardTime();

// "YYYY-MM-DD hh:mm:ss".
std::string boardTimeText(const platform::LocalTime& time);

// readBoardTime() as text.
std::optional<std::string> readBoardClock();

}  // namespace sentrim::tools
