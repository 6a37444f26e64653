// The board's real-time clock as sentrimctl shows it, read from the CMOS through libkbio.
#pragma once

#include <optional>
#include <string>

namespace sentrim::tools {

// "YYYY-MM-DD hh:mm:ss" once no update is in progress (a few tries); empty when the CMOS cannot
// be read or stays in its update.
std::optional<std::string> readBoardClock();

}  // namespace sentrim::tools
