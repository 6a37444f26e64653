// sentrimctl power-on: the firmware's automatic power-on setting (a mode and two two-digit time
// fields), shown and set.
#pragma once

#include "subcommand.h"

namespace sentrim::tools {

void addPowerOnCommands(CLI::App& app, CommandAction& chosen);

}  // namespace sentrim::tools
