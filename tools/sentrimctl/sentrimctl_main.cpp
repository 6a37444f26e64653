// sentrimctl: the board's command-line tool. Without a subcommand it prints the board's readings
// as the monitor shows them, on a terminal or for scripts; its subcommands read and change the
// firmware's thresholds and settings, show its error log and events, and reach the board's
// clock, power-on setting, watchdog time, power-off button and power.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "argument_checks.h"
#include "board_session.h"
#include "clock_commands.h"
#include "error_commands.h"
#include "hot_flag_command.h"
#include "power_commands.h"
#include "power_on_commands.h"
#include "program_arguments.h"
#include "readings_command.h"
#include "settings_commands.h"
#include "subcommand.h"
#include "threshold_commands.h"

namespace {

constexpr const char* kDescription =
    "Reads the local board. Without a subcommand it prints every reading: the processor (CPU)\n"
    "and main-board (MB) temperatures with the processor's thermal state, the CPU and CASE FAN\n"
    "speeds, the 12V, -12V, 5V, 3.3V, CPU CORE, STANDBY and Li.BATTERY rails, and the disks\n"
    "found at start (HDD0, HDD1, ...) with their model and SMART temperature. A reading that\n"
    "fails shows ---.";

constexpr const char* kFooter =
    "The board is found through $SENTRIM_ROOT (default /run/sentrim); with --host, through the\n"
    "monitoring server (sentrimd) of a remote board, where the disks, the board clock and\n"
    "firmware images are not available. Exit status: 0 when the board was read or changed,\n"
    "1 when it cannot be reached, refuses, or a file cannot be used, 2 for a usage error (a\n"
    "value out of range included) or a command without a remote form.";

// The value of --watch: empty text means the default interval. Empty when out of range.
std::optional<double> watchInterval(const std::string& text) {
    if (text.empty()) {
        return sentrim::tools::kDefaultWatchSeconds;
    }
    size_t used = 0;
    double seconds = 0;
    try {
        seconds = std::stod(text, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != text.size() || !std::isfinite(seconds) ||
        seconds < sentrim::tools::kShortestWatchSeconds ||
        seconds > sentrim::tools::kLongestWatchSeconds) {
        return std::nullopt;
    }
    return seconds;
}

// Whether the command line may name a subcommand: it has a word that is not the value of one of
// the readings' options, or it asks for help, which lists the subcommands. Without one, the
// subcommands' parsers are not built at all, and the plain readings (the commonest use, and one
// run every few seconds by scripts) start sooner.
bool mayNameSubcommand(int argc, char** argv) {
    const auto isNumber = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help" || argument == "--") {
            return true;
        }
        if (!argument.starts_with('-')) {
            return true;
        }
        const bool takesValue = argument == "--host" || argument == "--port";
        if (i + 1 < argc && (takesValue || (argument == "--watch" && isNumber(argv[i + 1])))) {
            ++i;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{kDescription, "sentrimctl"};
    app.footer(kFooter);
    app.require_subcommand(0, 1);

    sentrim::tools::ReadingsOptions readings;
    std::string watchText;
    CLI::Option* watch =
        app.add_option("--watch", watchText,
                       "read again every SECONDS seconds (0.1 to 86400; 1 when left out) until "
                       "interrupted; while the board does not answer, say so and keep trying")
            ->expected(0, 1)
            ->type_name("SECONDS");
    app.add_flag("--json", readings.json,
                 "print one JSON object per reading set, one per line (null = failed); before "
                 "a subcommand, the same as the subcommand's --json");
    std::string host;
    int port = sentrim::tools::kDefaultServerPort;
    CLI::Option* hostOption =
        app.add_option("--host", host,
                       "reach a remote board through its monitoring server at HOST (a name or "
                       "an IPv4 address); every subcommand then runs over that session")
            ->type_name("HOST");
    app.add_option("--port", port, "the monitoring server's TCP port (7077 when left out)")
        ->type_name("PORT")
        ->check(sentrim::programs::wholeNumber(1, 65535))
        ->needs(hostOption);

    sentrim::tools::CommandAction chosen;
    if (mayNameSubcommand(argc, argv)) {
        sentrim::tools::addThresholdCommands(app, chosen);
        sentrim::tools::addSettingsCommands(app, chosen);
        sentrim::tools::addErrorCommands(app, chosen);
        sentrim::tools::addClockCommands(app, chosen);
        sentrim::tools::addPowerOnCommands(app, chosen);
        sentrim::tools::addPowerCommands(app, chosen);
        sentrim::tools::addHotFlagCommand(app, chosen);
    }

    if (const std::optional<int> ended = sentrim::programs::parseCommandLine(app, argc, argv)) {
        return *ended;
    }

    if (chosen && watch->count() > 0) {
        return sentrim::programs::reportUsageError(
            app, "--watch repeats the readings and goes with no subcommand");
    }
    if (readings.json) {
        // --json before the subcommand asks for the same as after it.
        sentrim::tools::setEveryJsonFlag();
    }
    if (hostOption->count() > 0 && !sentrim::tools::connectBoardSession(host, port)) {
        return 1;
    }
    if (chosen) {
        return chosen();
    }
    if (watch->count() > 0) {
        readings.watchSeconds = watchInterval(watchText);
        if (!readings.watchSeconds) {
            return sentrim::programs::reportUsageError(app, "--watch takes 0.1 to 86400 seconds");
        }
    }
    return sentrim::tools::runReadings(readings);
}
