/*
 * Turns one line of text into an action on the simulated board and a result to send back.
 * executeControlLine() passes the line to a table of verbs, whose run() splits it into words and
 * calls the handler registered for the first one. The handlers defined here check their arguments
 * before they change the board, so a malformed line yields a message and has no effect. The table
 * holds no board state; that comes in by reference with each call.
 */
#include "control_commands.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>

#include "event_commands.h"
#include "firmware_commands.h"
#include "power_commands.h"
#include "watchdog_commands.h"

namespace sentrim::board {

namespace {

// The longest result is "0x" with 16 digits and the terminator, 19 characters, so the buffer can't
// cut it short.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

CommandResult failure(std::string message) {
    return commandFailure(std::move(message));
}

CommandResult value(uint64_t v) {
    CommandResult result;
    result.lines.push_back(hex(v));
    return result;
}

// Callers first limit the width to 1 to 4 with numberArgument(); this then rules out 3.
bool validWidth(int64_t width) {
    return width == 1 || width == 2 || width == 4;
}

// A bad width gets its own message, while other malformed forms fall through to the usage text.
// Without a width, "get" reads one byte.
CommandResult portCommand(BoardServerState& state, const std::vector<std::string>& w) {
    int64_t port = 0, number = 0;
    if (w.size() >= 3 && w[1] == "get" && numberArgument(w, 2, 0, 0xFFFF, port)) {
        int64_t width = 1;
        if (w.size() > 3 && (!numberArgument(w, 3, 1, 4, width) || !validWidth(width))) {
            return failure("width must be 1, 2 or 4");
        }
        return value(state.board.ports.read(static_cast<uint16_t>(port), static_cast<int>(width)));
    }
    if (w.size() == 4 && w[1] == "set" && numberArgument(w, 2, 0, 0xFFFF, port) &&
        numberArgument(w, 3, 0, 0xFFFFFFFF, number)) {
        state.board.ports.setPort(static_cast<uint16_t>(port), static_cast<uint32_t>(number));
        return {};
    }
    return failure("usage: port get PORT [WIDTH] | port set PORT VALUE");
}

CommandResult cmosCommand(BoardServerState& state, const std::vector<std::string>& w) {
    int64_t index = 0, number = 0;
    // The index is checked before the read because the result is dereferenced without a test.
    if (w.size() == 3 && w[1] == "get" && numberArgument(w, 2, 0, 255, index)) {
        return value(*state.board.cmos.read(static_cast<uint32_t>(index)));
    }
    if (w.size() == 4 && w[1] == "set" && numberArgument(w, 2, 0, 255, index) &&
        numberArgument(w, 3, -128, 255, number)) {
        state.board.cmos.write(static_cast<uint32_t>(index), static_cast<uint8_t>(number));
        return {};
    }
    return failure("usage: cmos get INDEX | cmos set INDEX VALUE (INDEX 0-255, VALUE -128-255)");
}

CommandResult pciCommand(BoardServerState& state, const std::vector<std::string>& w) {
    int64_t bus = 0, device = 0, function = 0, offset = 0, number = 0, width = 4;
    // The four address words sit at the same places in both forms, so they are parsed once, before
    // the verb is looked at. numberArgument() fails on a missing word, so `address` also proves
    // that there are at least six.
    const bool address = numberArgument(w, 2, 0, 255, bus) && numberArgument(w, 3, 0, 31, device) &&
                         numberArgument(w, 4, 0, 7, function) &&
                         numberArgument(w, 5, 0, 255, offset);
    // These casts run even when the address is bad, but their results are used only in branches
    // that test `address`, where the values are known to fit.
    const auto b = static_cast<uint8_t>(bus), d = static_cast<uint8_t>(device),
               f = static_cast<uint8_t>(function), o = static_cast<uint8_t>(offset);
    if (address && w.size() <= 7 && w[1] == "get") {
        if (w.size() == 7 && (!numberArgument(w, 6, 1, 4, width) || !validWidth(width))) {
            return failure("width must be 1, 2 or 4");
        }
        // The width defaults to 4, so an offset such as 6 is refused on its own (6 % 4 is 2) but
        // accepted with width 2.
        if (offset % width != 0) {
            return failure("offset must be aligned to the width");
        }
        return value(state.board.pci.readConfig(b, d, f, o, static_cast<int>(width)));
    }
    if (address && w.size() >= 7 && w.size() <= 8 && w[1] == "set" &&
        numberArgument(w, 6, 0, 0xFFFFFFFF, number)) {
        if (w.size() == 8 && (!numberArgument(w, 7, 1, 4, width) || !validWidth(width))) {
            return failure("width must be 1, 2 or 4");
        }
        if (offset % width != 0) {
            return failure("offset must be aligned to the width");
        }
        if (!state.board.pci.setConfig(b, d, f, o, static_cast<uint32_t>(number),
                                       static_cast<int>(width))) {
            return failure("no such PCI function");
        }
        return {};
    }
    return failure(
        "usage: pci get BUS DEV FN OFFSET [WIDTH] | pci set BUS DEV FN OFFSET VALUE [WIDTH]");
}

CommandResult refuseCommand(BoardServerState& state, const std::vector<std::string>& w) {
    // refuse [DEVICE] CODE MODE
    const bool named = w.size() == 4;
    const std::string device = named ? w[1] : "KBIODD";
    int64_t code = 0;
    // Without a device the code is word 1, with one it is word 2. "refuse 5 once" has three words
    // and applies code 5 to the default device; "refuse X 5 once" applies it to X.
    if ((w.size() != 3 && !named) || !numberArgument(w, named ? 2 : 1, 0, 0xFFFFFFFF, code)) {
        return failure("usage: refuse [DEVICE] CODE once|always|off");
    }
    // The mode is the last word in both forms. The size check above guarantees that there is one.
    const std::string& mode = w.back();
    const auto c = static_cast<uint32_t>(code);
    if (mode == "once") {
        state.refusals.refuse(device, c, RefusalRules::Mode::kOnce);
    } else if (mode == "always") {
        state.refusals.refuse(device, c, RefusalRules::Mode::kAlways);
    } else if (mode == "off") {
        state.refusals.allow(device, c);
    } else {
        return failure("mode must be once, always or off");
    }
    return {};
}

CommandResult logCommand(BoardServerState& state, const std::vector<std::string>& w) {
    if (w.size() == 1) {
        CommandResult result;
        // An empty log gives a successful result with no lines.
        for (const LoggedRequest& entry : state.log.entries()) {
            result.lines.push_back(formatLoggedRequest(entry));
        }
        return result;
    }
    if (w.size() == 2 && w[1] == "clear") {
        state.log.clear();
        return {};
    }
    return failure("usage: log | log clear");
}

CommandResult clockCommand(BoardServerState& state, const std::vector<std::string>& w) {
    BoardClock& clock = state.board.clock;
    if (w.size() == 2 && w[1] == "show") {
        const auto now =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch());
        CommandResult result;
        result.lines.push_back("time " + std::to_string(now.count()) + " ms");
        result.lines.push_back("stepped " + std::to_string(clock.stepped().count()) + " ms");
        return result;
    }
    // At most a year per step, so that the total stays far from overflowing.
    constexpr int64_t kLongestStep = 366LL * 24 * 3600 * 1000;
    int64_t step = 0;
    // The lower limit of 0 means that this command can't turn the clock back.
    if (w.size() == 3 && w[1] == "step" && numberArgument(w, 2, 0, kLongestStep, step)) {
        // The clock moves first, so that catchUp() works from the new time.
        clock.step(std::chrono::milliseconds(step));
        state.board.catchUp();
        return {};
    }
    return failure("usage: clock show | clock step MILLISECONDS (0 to a year)");
}

// A handler that takes the line's words.
std::function<CommandResult(BoardServerState&, const ControlLine&)> onWords(
    CommandResult (*handler)(BoardServerState&, const std::vector<std::string>&)) {
    return [handler](BoardServerState& state, const ControlLine& line) {
        return handler(state, line.words);
    };
}

}  // namespace

// `out` may be used only after a true result. A word that doesn't parse leaves it alone, but one
// out of range has already been stored: "70000" against a limit of 65535 returns false with 70000
// in `out`.
bool numberArgument(const std::vector<std::string>& words, size_t index, int64_t low, int64_t high,
                    int64_t& out) {
    return index < words.size() && parseNumber(words[index], out) && out >= low && out <= high;
}

CommandResult commandFailure(std::string message) {
    CommandResult result;
    result.ok = false;
    result.error = std::move(message);
    return result;
}

// Runs of blanks count as one separator, and blanks at either end give no empty words. A blank
// line therefore gives an empty list, which run() reports as an empty command.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Takes off the sign, then the prefix, and reads the rest as unsigned digits, so "-0x10" gives
// -16. `value` is written only on success.
bool parseNumber(const std::string& text, int64_t& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const bool negative = begin != end && *begin == '-';
    if (negative) {
        ++begin;
    }
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" is read as decimal instead, stops
    // at the "x" and is refused.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    uint64_t magnitude = 0;
    const auto [stop, error] = std::from_chars(begin, end, magnitude, base);
    // The whole text must be used up, so "12a" fails, and so does "--5", as an unsigned parse
    // takes no sign. The limit of 2^62 keeps the cast and the negation below within int64_t.
    if (begin == end || error != std::errc() || stop != end || magnitude > (1ULL << 62)) {
        return false;
    }
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool parseWord32(const std::string& text, uint32_t& value) {
    int64_t number = 0;
    // The range is checked in 64 bits before narrowing: 4294967296 is refused instead of becoming
    // 0.
    if (!parseNumber(text, number) || number < 0 || number > 0xFFFFFFFF) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

std::string hexWord32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

ControlVerbs ControlVerbs::standard() {
    ControlVerbs table;
    table.add({"port", "port get PORT [WIDTH] | port set PORT VALUE", onWords(portCommand)});
    table.add({"cmos", "cmos get INDEX | cmos set INDEX VALUE", onWords(cmosCommand)});
    table.add({"pci", "pci get BUS DEV FN OFFSET [WIDTH] | pci set BUS DEV FN OFFSET VALUE [WIDTH]",
               onWords(pciCommand)});
    table.add({"refuse", "refuse [DEVICE] CODE once|always|off", onWords(refuseCommand)});
    table.add({"log", "log | log clear", onWords(logCommand)});
    table.add({"clock", "clock show | clock step MILLISECONDS", onWords(clockCommand)});
    // This handler needs the board alone and not the whole server state, so it gets its own lambda
    // in place of onWords().
    table.add({"firmware", "firmware status FUNCTION STATUS once|always|off | firmware areas",
               [](BoardServerState& state, const ControlLine& line) {
                   return executeFirmwareCommand(state.board, line.words);
               }});
    table.add(
        {"watchdog", "watchdog show | fire | absent | present", onWords(executeWatchdogCommand)});
    table.add({"event", "event raise SOURCE DETAIL | event show | event clear",
               onWords(executeEventCommand)});
    // Comes last, so a verb added here would replace an earlier one of the same name.
    addPowerVerbs(table);
    return table;
}

void ControlVerbs::add(ControlVerb verb) {
    // A replacement takes the old verb's place, so names stay unique and the order of the list in
    // run()'s error message doesn't change.
    for (ControlVerb& existing : verbs_) {
        if (existing.name == verb.name) {
            existing = std::move(verb);
            return;
        }
    }
    verbs_.push_back(std::move(verb));
}

CommandResult ControlVerbs::run(BoardServerState& state, const std::string& line) const {
    ControlLine command{splitWords(line), line};
    if (command.words.empty()) {
        return failure("empty command");
    }
    // The match is exact and case-sensitive; abbreviations are not accepted.
    for (const ControlVerb& verb : verbs_) {
        if (verb.name == command.words[0]) {
            return verb.handler(state, command);
        }
    }
    std::string known;
    for (const ControlVerb& verb : verbs_) {
        known += (known.empty() ? "" : ", ") + verb.name;
    }
    return failure("unknown command: " + command.words[0] + " (commands: " + known + ")");
}

CommandResult executeControlLine(BoardServerState& state, const std::string& line) {
    // Built on the first call and then shared by later ones. It is const, so extra verbs belong in
    // a table of the caller's own, started from standard().
    static const ControlVerbs table = ControlVerbs::standard();
    return table.run(state, line);
}

}  // namespace sentrim::board
