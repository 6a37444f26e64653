// sentrimctl log and events: the firmware's error log and the board's error events as they come.
#pragma once

#include "subcommand.h"

namespace sentrim::tools {

void addErrorCommands(CLI::App& app, CommandAction& chosen);

}  // namespace sentrim::tools
