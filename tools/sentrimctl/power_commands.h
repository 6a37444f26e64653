// sentrimctl watchdog-time, power-button and power-off: the watchdog time kept for the driver
// service, the power-off button watched until interrupted, and switching the board off.
#pragma once

#include "subcommand.h"

namespace sentrim::tools {

void addPowerCommands(CLI::App& app, CommandAction& chosen);

}  // namespace sentrim::tools
