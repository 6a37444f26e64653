// sentrimctl thresholds and set-threshold: the firmware's alarm limits in physical units.
#pragma once

#include "subcommand.h"

namespace sentrim::tools {

void addThresholdCommands(CLI::App& app, CommandAction& chosen);

}  // namespace sentrim::tools
