// The control commands of the board's power, its power-on setting and the driver's settings key:
//
//   power show          one NAME VALUE line each: state (on, off), power-management (the flag
//                       of the last request, or none), offs (times switched off), button-waits
//                       (waits pending now), button-presses and cancel (answer or fail)
//   power on | off      switches the board on or off (off as the emergency request does)
//   power-button        presses the button: every pending wait is answered; prints
//                       "answered N"
//   power-button cancel answer|fail
//                       what a cancel request does to the waits it finds: answers them (the
//                       default) or fails them
//   power-on show       the table's items, one "ID VALUE" line each (hexadecimal), then
//                       "table valid" or "table damaged"
//   power-on set ID VALUE | remove ID | reset
//                       an item's value (appended when missing), an item removed, a fresh table
//   power-on corrupt signature|checksum|end-mark | power-on corrupt length N
//                       damages the table the firmware hands out, until an item is set or removed,
//                       a caller writes the table or it is reset
//   registry watchdog-time
//                       the driver's WatchDogTimeValue under the board server's root: the number,
//                       or "none"
#pragma once

#include <string>

#include "control_commands.h"

namespace sentrim::board {

// Adds "power", "power-button" and "power-on".
void addPowerVerbs(ControlVerbs& verbs);

// "registry" for the registry of `root`.
ControlVerb registryVerb(std::string root);

}  // namespace sentrim::board
