/*
 * Parses the event commands and applies them to the board's error events. The word count and the
 * second word pick the form, and arguments are fully parsed before anything is raised. A line that
 * fits no form returns the usage text and leaves the events as they were.
 */
#include "event_commands.h"

#include <cstdio>

#include "error_event_words.h"

namespace boardsim {

namespace {

constexpr const char* kUsage =
    "usage: event raise SOURCE DETAIL | event show | event clear   (SOURCE: a number or fan, "
    "rail, temperature, hot, memory, bus)";

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Parses into 64 bits so that the range test sees the true value: 4294967296 is rejected instead
// of wrapping to 0. The output is written only on success.
bool word32(const std::string& text, uint32_t& out) {
    int64_t value = 0;
    if (!parseNumber(text, value) || value < 0 || value > 0xFFFFFFFF) {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Names are tried first; only a word that names no source is parsed as a number.
bool sourceWord(const std::string& text, uint32_t& out) {
    if (const auto source = sentrim::readings::errorSourceNamed(text)) {
        out = static_cast<uint32_t>(*source);
        return true;
    }
    return word32(text, out);
}

}  // namespace

CommandResult executeEventCommand(SimulatorState& state, const std::vector<std::string>& w) {
    BoardErrorEvents& events = state.board.errorEvents;
    ErrorEvent event;
    // The size test must stay first, since the same condition goes on to index w[2] and w[3].
    if (w.size() == 4 && w[1] == "raise" && sourceWord(w[2], event.word0) &&
        word32(w[3], event.word1)) {
        events.raise(event);
        return {};
    }
    if (w.size() == 2 && w[1] == "show") {
        CommandResult result;
        result.lines = {"queued " + std::to_string(events.queue().events().size()),
                        "waiting " + std::to_string(events.waiting()),
                        "delivered " + std::to_string(events.delivered()),
                        "dropped " + std::to_string(events.queue().dropped())};
        for (const ErrorEvent& queued : events.queue().events()) {
            result.lines.push_back("event " + hex32(queued.word0) + " " + hex32(queued.word1) +
                                   " " +
                                   sentrim::readings::errorEventText(queued.word0, queued.word1));
        }
        return result;
    }
    if (w.size() == 2 && w[1] == "clear") {
        events.queue().clear();
        return {};
    }
    return commandFailure(kUsage);
}

}  // namespace boardsim
