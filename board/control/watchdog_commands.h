// The "watchdog" commands of the control channel, acting on the board's watchdog:
//
//   watchdog show       one "NAME VALUE" line each: stage (stopped|one|two), down-count,
//                       preload1, preload2, prescaler (1kHz|1MHz), mode (watchdog|free-running),
//                       output (enabled|disabled), routing (interrupt|smi|none), irq, locked,
//                       interrupt-connected, stage-one-status, time-out-status, buzzer (yes|no
//                       for the flags), notification (set|none), notified (events signalled)
//                       and resets (board resets by stage two)
//   watchdog fire       stage one runs out now (an error unless stage one is running)
//   watchdog absent     the DUZI1 device goes away (its socket and connections close)
//   watchdog present    and comes back
//
// `clock step` runs the stages out as board time passes them.
#pragma once

#include "control_commands.h"

namespace sentrim::board {

CommandResult executeWatchdogCommand(BoardServerState& state,
                                     const std::vector<std::string>& words);

}  // namespace sentrim::board
