// The control commands of the firmware and the driver's areas:
//   firmware status FUNCTION STATUS once|always   the firmware function answers STATUS (non-zero)
//                                                  in word 7 without running, once or until off
//   firmware status FUNCTION off                  runs normally again
//   firmware areas                                one line per driver-held area, in address
//                                                  order: "handle=H address=A size=N" (hex)
#pragma once

#include <string>
#include <vector>

#include "board.h"
#include "control_commands.h"

namespace boardsim {

CommandResult executeFirmwareCommand(Board& board, const std::vector<std::string>& words);

}  // namespace boardsim
