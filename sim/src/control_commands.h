// The commands of the control channel that act on the simulator's state. Each command is one
// line of words; numbers may be decimal, negative decimal or 0x-prefixed hexadecimal.
//
//   port get PORT [WIDTH]            port set PORT VALUE
//   cmos get INDEX                   cmos set INDEX VALUE        (INDEX 0x80.. = extended bank)
//   pci get BUS DEV FN OFFSET [WIDTH]
//   pci set BUS DEV FN OFFSET VALUE [WIDTH]
//   refuse [DEVICE] CODE once|always|off     (DEVICE defaults to KBIODD)
//   sensor show                      the values the board shows now
//   sensor temp SENSOR CELSIUS       sensor fan DRIVERFAN RPM    sensor volt SELECTOR MILLIVOLTS
//   sensor raw thermal|fan|volt ID RAW        (the exact raw answer, e.g. a failure form)
//   sensor refuse thermal|fan|volt ID on|off  sensor clear thermal|fan|volt ID
//   log                              log clear
//   disk list | add | remove | identify | version | temperature | attributes   (disk_commands.h)
//
// The commands about the device sockets themselves are handled by BoardSimulator, outside the
// state's lock: "driver absent" takes the driver away (its socket disappears and its
// connections close), "driver present" brings it back, "driver connections" counts the
// connections accepted so far.
#pragma once

#include <string>
#include <vector>

#include "simulator_state.h"

namespace boardsim {

struct CommandResult {
    bool ok = true;
    std::vector<std::string> lines;  // output lines before the final "ok"
    std::string error;               // when !ok
};

CommandResult executeControlCommand(SimulatorState& state, const std::vector<std::string>& words);

// Runs one command line. The same as executeControlCommand on the line's words, except that a
// text argument that runs to the end of the line (the model of "disk add") keeps its inner
// blanks as written.
CommandResult executeControlLine(SimulatorState& state, const std::string& line);

// Splits a command line into words at whitespace.
std::vector<std::string> splitWords(const std::string& line);

// Parses a decimal, negative decimal or 0x-prefixed number into 64 bits.
bool parseNumber(const std::string& text, int64_t& value);

}  // namespace boardsim
