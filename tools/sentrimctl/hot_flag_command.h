// sentrimctl clear-hot: clears a latched processor-hot flag as the monitor's lamp does when
// clicked, so that a machine without a desktop can acknowledge the alarm.
#pragma once

#include "subcommand.h"

namespace sentrim::tools {

void addHotFlagCommand(CLI::App& app, CommandAction& chosen);

}  // namespace sentrim::tools
