// The "event" commands of the control channel, acting on the board's error events:
//
//   event raise SOURCE DETAIL   an error event with word 0 SOURCE (a number, or a source name:
//                               fan, rail, temperature, hot, memory, bus) and word 1 DETAIL: to
//                               the oldest wait pending in the driver, else into the queue
//   event show                  "queued N", "waiting N" (waits pending in the driver),
//                               "delivered N" (events handed to a wait), "dropped N" (events that
//                               found the queue full), then one line per queued event, oldest
//                               first: "event WORD0 WORD1 TEXT"
//   event clear                 empties the queue
//
// The words' meaning and their text: formats/error_event_words.h.
#pragma once

#include "control_commands.h"

namespace sentrim::board {

CommandResult executeEventCommand(BoardServerState& state, const std::vector<std::string>& words);

}  // namespace sentrim::board
