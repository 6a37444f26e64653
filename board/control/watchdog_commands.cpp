/*
 * Answers the watchdog commands by reading or changing the board's watchdog.
 * executeWatchdogCommand() picks the action from the second word: show() brings the watchdog up to
 * board time and lists its state as name and value lines, while the other actions change the
 * watchdog and return a default result on success. Whatever does not fit ends in the usage
 * failure.
 */
#include "watchdog_commands.h"

#include <string>

namespace sentrim::board {

namespace {

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

std::string stageName(Watchdog::Stage stage) {
    switch (stage) {
        case Watchdog::Stage::kOne:
            return "one";
        case Watchdog::Stage::kTwo:
            return "two";
        case Watchdog::Stage::kStopped:
            // Leaves the switch for the return below, which also gives a name to a value outside
            // the enum.
            break;
    }
    return "stopped";
}

std::string routingName(Watchdog::Routing routing) {
    switch (routing) {
        case Watchdog::Routing::kSmi:
            return "smi";
        case Watchdog::Routing::kNone:
            return "none";
        case Watchdog::Routing::kInterrupt:
            break;
    }
    return "interrupt";
}

CommandResult show(BoardWatchdog& watchdog) {
    // Stages that ended by now must run out first, or the lines below could show a stage that
    // board time has already passed.
    watchdog.settle();
    const Watchdog& model = watchdog.model();
    CommandResult result;
    auto line = [&](const std::string& name, const std::string& value) {
        result.lines.push_back(name + " " + value);
    };
    line("stage", stageName(model.stage()));
    line("down-count", std::to_string(model.downCount(watchdog.now())));
    line("preload1", std::to_string(*model.preload(1)));
    line("preload2", std::to_string(*model.preload(2)));
    line("prescaler", model.prescaler() == Watchdog::Prescaler::k1MHz ? "1MHz" : "1kHz");
    line("mode", model.mode() == Watchdog::Mode::kFreeRunning ? "free-running" : "watchdog");
    line("output", model.outputEnabled() ? "enabled" : "disabled");
    line("routing", routingName(model.routing()));
    line("irq", std::to_string(model.irqLine()));
    line("locked", yesNo(model.locked()));
    line("interrupt-connected", yesNo(model.interruptConnected()));
    line("stage-one-status", yesNo(model.stageOneStatus()));
    line("time-out-status", yesNo(model.timeOutStatus()));
    line("buzzer", yesNo(model.buzzer()));
    line("notification", watchdog.hasNotification() ? "set" : "none");
    // Counts only what was written to the notification event; a stage that runs out with no event
    // set adds nothing.
    line("notified", std::to_string(watchdog.notified()));
    line("resets", std::to_string(watchdog.boardResets()));
    return result;
}

}  // namespace

CommandResult executeWatchdogCommand(BoardServerState& state,
                                     const std::vector<std::string>& words) {
    BoardWatchdog& watchdog = state.board.watchdog;
    if (words.size() == 2) {
        if (words[1] == "show") {
            return show(watchdog);
        }
        if (words[1] == "fire") {
            // Settles the watchdog whether or not it succeeds, so the stage timer is set anew even
            // after a failure.
            if (!watchdog.fireStageOne()) {
                return commandFailure("stage one is not running");
            }
            return {};
        }
        if (words[1] == "absent" || words[1] == "present") {
            // Only the flag changes here; the model and its timer carry on while the device is
            // absent.
            watchdog.present = words[1] == "present";
            return {};
        }
    }
    return commandFailure("usage: watchdog show | fire | absent | present");
}

}  // namespace sentrim::board
