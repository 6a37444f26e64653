/*
 * Answers the power, power-button, power-on and registry commands by matching the words of the
 * line and calling the objects concerned directly. powerCommand and powerButtonCommand share the
 * board's power state, so a cancel setting made through one is shown by the other; powerOnCommand
 * works on the firmware's table. addPowerVerbs registers these three handlers, while registryVerb
 * returns its verb bound to a root. Words that match no form get a usage line and change nothing.
 */
#include "power_commands.h"

#include <cstdio>
#include <optional>

#include "driver_reply.h"
#include "kbio_api.h"
#include "sentrim/platform/registry.h"

namespace sentrim::board {

namespace {

// Four digits with leading zeros: 26 becomes 0x001A. With the prefix and the terminating null that
// takes 7 of the 8 characters.
std::string hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Parsed in 64 bits so that a value too large is refused, not cut down: 65536 fails instead of
// becoming 0. On failure out is left alone.
bool word16(const std::string& text, uint16_t& out) {
    int64_t value = 0;
    if (!parseNumber(text, value) || value < 0 || value > 0xFFFF) {
        return false;
    }
    out = static_cast<uint16_t>(value);
    return true;
}

CommandResult powerCommand(BoardServerState& state, const ControlLine& line) {
    BoardPower& power = state.board.power;
    const std::vector<std::string>& w = line.words;
    if (w.size() == 2 && w[1] == "show") {
        CommandResult result;
        // An empty optional prints "none", which keeps it apart from a flag of 0.
        const std::optional<uint32_t> flag = power.powerManagement();
        result.lines = {
            std::string("state ") + (power.on() ? "on" : "off"),
            "power-management " + (flag ? std::to_string(*flag) : std::string("none")),
            "offs " + std::to_string(power.offs()),
            "button-waits " + std::to_string(power.waiting()),
            "button-presses " + std::to_string(power.presses()),
            std::string("cancel ") +
                (power.cancelAnswer == BoardPower::CancelAnswer::kAnswer ? "answer" : "fail"),
        };
        return result;
    }
    if (w.size() == 2 && w[1] == "on") {
        power.switchOn();
        return {};
    }
    if (w.size() == 2 && w[1] == "off") {
        power.switchOff(kStatusPoweredOff);
        return {};
    }
    return commandFailure("usage: power show|on|off");
}

CommandResult powerButtonCommand(BoardServerState& state, const ControlLine& line) {
    BoardPower& power = state.board.power;
    const std::vector<std::string>& w = line.words;
    if (w.size() == 1) {
        CommandResult result;
        // The count printed is what press() returns, so the button is pressed exactly once per
        // command.
        result.lines.push_back("answered " + std::to_string(power.press()));
        return result;
    }
    if (w.size() == 3 && w[1] == "cancel" && (w[2] == "answer" || w[2] == "fail")) {
        // The condition has limited the word to answer or fail, so whatever is not answer is fail.
        power.cancelAnswer =
            w[2] == "answer" ? BoardPower::CancelAnswer::kAnswer : BoardPower::CancelAnswer::kFail;
        return {};
    }
    return commandFailure("usage: power-button | power-button cancel answer|fail");
}

CommandResult powerOnCommand(BoardServerState& state, const ControlLine& line) {
    PowerOnTable& table = state.board.firmware.powerOn;
    const std::vector<std::string>& w = line.words;
    uint16_t id = 0;
    uint16_t value = 0;
    if (w.size() == 2 && w[1] == "show") {
        CommandResult result;
        for (const PowerOnTable::Item& item : table.items()) {
            result.lines.push_back(hex16(item.id) + " " + hex16(item.value));
        }
        // Validity is judged from the table's bytes, apart from the listing, so items can be
        // printed above a "table damaged" line.
        const bool valid = PowerOnTable::check(table.bytes()) == PowerOnTable::Check::kValid;
        result.lines.push_back(valid ? "table valid" : "table damaged");
        return result;
    }
    // An ID or VALUE that is unreadable or above 0xFFFF ends at the usage line; only a refusal by
    // the table itself reports missing room.
    if (w.size() == 4 && w[1] == "set" && word16(w[2], id) && word16(w[3], value)) {
        return table.setItem(id, value) ? CommandResult{} : commandFailure("no room for the item");
    }
    if (w.size() == 3 && w[1] == "remove" && word16(w[2], id)) {
        return table.removeItem(id) ? CommandResult{} : commandFailure("no such item");
    }
    if (w.size() == 2 && w[1] == "reset") {
        table.reset();
        return {};
    }
    // An unknown kind falls through these tests to the usage line, and so does length without its
    // number, since its own test needs four words.
    if (w.size() == 3 && w[1] == "corrupt") {
        if (w[2] == "signature") {
            table.damage(PowerOnTable::Damage::kSignature);
            return {};
        }
        if (w[2] == "checksum") {
            table.damage(PowerOnTable::Damage::kChecksum);
            return {};
        }
        if (w[2] == "end-mark") {
            table.damage(PowerOnTable::Damage::kEndMark);
            return {};
        }
    }
    if (w.size() == 4 && w[1] == "corrupt" && w[2] == "length" && word16(w[3], value)) {
        table.damage(PowerOnTable::Damage::kLength, value);
        return {};
    }
    return commandFailure(
        "usage: power-on show | set ID VALUE | remove ID | reset | corrupt "
        "signature|checksum|end-mark | corrupt length N");
}

}  // namespace

void addPowerVerbs(ControlVerbs& verbs) {
    verbs.add({"power", "power show|on|off", powerCommand});
    verbs.add(
        {"power-button", "power-button | power-button cancel answer|fail", powerButtonCommand});
    verbs.add({"power-on",
               "power-on show | set ID VALUE | remove ID | reset | corrupt KIND [LENGTH]",
               powerOnCommand});
}

// The root is moved into the handler, which owns it for as long as the verb is kept. Each command
// builds its own Registry from it.
ControlVerb registryVerb(std::string root) {
    return {"registry", "registry watchdog-time",
            [root = std::move(root)](BoardServerState&, const ControlLine& line) {
                if (line.words.size() != 2 || line.words[1] != "watchdog-time") {
                    return commandFailure("usage: registry watchdog-time");
                }
                const sentrim::platform::Registry registry(root);
                const std::optional<uint32_t> value =
                    registry.readDword(KBIO_SETTINGS_KEY, KBIO_WATCHDOG_TIME_VALUE);
                CommandResult result;
                // A missing value is no failure: the command succeeds and prints "none".
                result.lines.push_back(value ? std::to_string(*value) : "none");
                return result;
            }};
}

}  // namespace sentrim::board
