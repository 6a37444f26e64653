// sentrimctl clock: the board's real-time clock beside the system clock, and `clock sync`, which
// sets the system clock from the board's.
#pragma once

#include "subcommand.h"

namespace sentrim::tools {

void addClockCommands(CLI::App& app, CommandAction& chosen);

}  // namespace sentrim::tools
