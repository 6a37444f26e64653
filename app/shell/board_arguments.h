// The monitor program's own command-line options, taken out before Qt sees the rest:
// --host HOST [--port PORT] names a remote board, read through its monitoring server; --help and
// --version answer without a display. Anything else is left to Qt (its -platform and the like),
// which refuses what it does not know either.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "remote_board_link.h"

namespace sentrim::app {

// The port the monitoring server listens on unless told otherwise.
inline constexpr uint16_t kDefaultServerPort = 7077;

struct BoardArguments {
    enum class Outcome { kRun, kHelp, kVersion, kUsageError };
    Outcome outcome = Outcome::kRun;
    std::optional<BoardAddress> remoteBoard;
    std::string problem;                 // for kUsageError, in the user's words
    std::vector<std::string> remaining;  // the program's name and what is Qt's
};

BoardArguments parseBoardArguments(const std::vector<std::string>& arguments);

}  // namespace sentrim::app
