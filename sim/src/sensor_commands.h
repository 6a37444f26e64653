// The "sensor" commands of a simulated board's control channel, acting on its sensors:
//
//   sensor show                      the values the board shows now
//   sensor temp SENSOR CELSIUS       sensor fan DRIVERFAN RPM    sensor volt SELECTOR MILLIVOLTS
//   sensor raw thermal|fan|volt ID RAW        (the exact raw answer, e.g. a failure form)
//   sensor refuse thermal|fan|volt ID on|off  sensor clear thermal|fan|volt ID
#pragma once

#include <string>
#include <vector>

#include "control_commands.h"
#include "sensors.h"

namespace sentrim::sim {

// Runs one "sensor" command line, split into words (the first is "sensor").
board::CommandResult executeSensorCommand(Sensors& sensors, const std::vector<std::string>& words);

}  // namespace sentrim::sim
