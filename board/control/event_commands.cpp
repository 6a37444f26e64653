/*
 * Turns the already split words of one event command into calls on the board's error events and
 * into reply lines. Each form is matched by word count and verb together, so a command with too
 * few or too many words, or with a word that does not parse, reaches the usage failure at the end
 * and leaves the queue unchanged.
 */
#include "event_commands.h"

#include "error_event_words.h"

namespace sentrim::board {

namespace {

constexpr const char* kEventUsage =
    "usage: event raise SOURCE DETAIL | event show | event clear   (SOURCE: a number or fan, "
    "rail, temperature, hot, memory, bus)";

// Tries the source names first and reads the text as a number only when no name matches.
bool sourceWord(const std::string& text, uint32_t& out) {
    if (const auto source = sentrim::formats::errorSourceNamed(text)) {
        out = static_cast<uint32_t>(*source);
        return true;
    }
    return parseWord32(text, out);
}

}  // namespace

CommandResult executeEventCommand(BoardServerState& state, const std::vector<std::string>& w) {
    BoardErrorEvents& events = state.board.errorEvents;
    ErrorEvent event;
    // The count is tested first, so w[2] and w[3] exist before they are parsed.
    if (w.size() == 4 && w[1] == "raise" && sourceWord(w[2], event.word0) &&
        parseWord32(w[3], event.word1)) {
        events.raise(event);
        return {};
    }
    if (w.size() == 2 && w[1] == "show") {
        CommandResult result;
        result.lines = {"queued " + std::to_string(events.queue().events().size()),
                        "waiting " + std::to_string(events.waiting()),
                        "delivered " + std::to_string(events.delivered()),
                        "dropped " + std::to_string(events.queue().dropped())};
        for (const RaisedErrorEvent& raised : events.queue().events()) {
            const ErrorEvent& queued = raised.event;
            result.lines.push_back("event " + hexWord32(queued.word0) + " " +
                                   hexWord32(queued.word1) + " " +
                                   sentrim::formats::errorEventText(queued.word0, queued.word1));
        }
        return result;
    }
    if (w.size() == 2 && w[1] == "clear") {
        events.queue().clear();
        return {};
    }
    return commandFailure(kEventUsage);
}

}  // namespace sentrim::board
