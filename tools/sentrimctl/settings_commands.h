// sentrimctl info, watchdog and params: the firmware's system information and board settings.
#pragma once

#include "subcommand.h"

namespace sentrim::tools {

void addSettingsCommands(CLI::App& app, CommandAction& chosen);

}  // namespace sentrim::tools
