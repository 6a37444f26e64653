// The commands of the control channel that act on the board's state. Each command is one
// line of words; numbers may be decimal, negative decimal or 0x-prefixed hexadecimal.
//
//   port get PORT [WIDTH]            port set PORT VALUE
//   cmos get INDEX                   cmos set INDEX VALUE        (INDEX 0x80.. = extended bank)
//   pci get BUS DEV FN OFFSET [WIDTH]
//   pci set BUS DEV FN OFFSET VALUE [WIDTH]
//   refuse [DEVICE] CODE once|always|off     (DEVICE defaults to KBIODD)
//   log                              log clear
//   clock show                       board time (ms since the epoch) and the total stepped
//   clock step MILLISECONDS          moves the board clock on: the real-time clock, the demo
//                                    board's readings and the timers that fall due
//   firmware status | areas          forced firmware statuses, the driver's areas
//                                    (firmware_commands.h)
//   watchdog show | fire | absent | present   the DUZI1 watchdog (watchdog_commands.h)
//   event raise SOURCE DETAIL | show | clear   the board's error events (event_commands.h)
//   power | power-button | power-on   the board's power, its power-off button and the firmware's
//                                    power-on table (power_commands.h)
//
// The commands are a table of verbs (name, usage, handler). The board server adds the verbs that
// act on its device sockets ("driver", see board_server.h), a simulated board the verbs of its
// sensors and disks ("sensor", "disk"), and a test may add its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "board_server_state.h"

namespace sentrim::board {

struct CommandResult {
    bool ok = true;
    std::vector<std::string> lines;  // output lines before the final "ok"
    std::string error;               // when !ok
};

// One command line as a handler sees it: its words, and the line itself for a text argument
// that runs to the end of the line and keeps its inner blanks as written ("disk add N MODEL").
struct ControlLine {
    std::vector<std::string> words;
    std::string text;
};

struct ControlVerb {
    std::string name;   // the first word
    std::string usage;  // shown when the command is malformed or unknown
    std::function<CommandResult(BoardServerState& state, const ControlLine& line)> handler;
};

// A table of verbs; a line runs the handler of its first word.
class ControlVerbs {
  public:
    // The verbs that act on the board's state alone.
    static ControlVerbs standard();

    // Adds a verb; a verb of the same name is replaced.
    void add(ControlVerb verb);
    CommandResult run(BoardServerState& state, const std::string& line) const;
    const std::vector<ControlVerb>& verbs() const { return verbs_; }

  private:
    std::vector<ControlVerb> verbs_;
};

// Runs one command line with the standard verbs.
CommandResult executeControlLine(BoardServerState& state, const std::string& line);

// A failed command with this message.
CommandResult commandFailure(std::string message);

// Splits a command line into words at whitespace.
std::vector<std::string> splitWords(const std::string& line);

// Parses a decimal, negative decimal or 0x-prefixed number into 64 bits.
bool parseNumber(const std::string& text, int64_t& value);
// Reads words[index] as a number in [low, high]; false when it is missing, malformed or outside.
bool numberArgument(const std::vector<std::string>& words, size_t index, int64_t low, int64_t high,
                    int64_t& out);
// Parses such a number that lies in 0 to 0xFFFFFFFF.
bool parseWord32(const std::string& text, uint32_t& value);
// "0x" and eight uppercase hexadecimal digits.
std::string hexWord32(uint32_t value);

}  // namespace sentrim::board
