// boardsim: serves one simulated board under a root directory until SIGINT or SIGTERM.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "daemon_setup.h"
#include "program_arguments.h"
#include "root_lock.h"
#include "sentrim/platform/root.h"
#include "simulated_board.h"

namespace {

constexpr const char* kDescription =
    "Serves a simulated board: the driver socket DIR/dev/KBIODD, one socket\n"
    "DIR/dev/PhysicalDriveN per attached disk (drives 0 and 1 at start), the watchdog\n"
    "DIR/dev/DUZI1 and the control socket DIR/run/boardsim.control (see boardsimctl).";

constexpr const char* kFooter =
    "The board is ready once DIR/dev/KBIODD exists. One boardsim serves a DIR at a time.\n"
    "Exit status: 0 after SIGINT or SIGTERM, 1 when the board cannot be served, 2 for a usage\n"
    "error.";

// The command line; empty when it asked for help (printed) or was wrong (reported), with the
// exit status in `status`.
std::optional<sentrim::sim::SimulatedBoardOptions> parseArguments(int argc, char** argv,
                                                                  int& status) {
    sentrim::sim::SimulatedBoardOptions options;
    options.root = sentrim::platform::rootDirectory();
    CLI::App app{kDescription, "boardsim"};
    app.footer(kFooter);
    app.add_option("--root", options.root,
                   "the directory to serve (default: $SENTRIM_ROOT, else /run/sentrim)")
        ->type_name("DIR");
    std::string scenario = "steady";
    app.add_option("--scenario", scenario,
                   "steady: fixed readings (the default; used by the tests); demo: a living "
                   "board whose temperatures, fans, voltages and disk temperatures move")
        ->check(CLI::IsMember({"steady", "demo"}))
        ->type_name("steady|demo");
    app.add_option("--state", options.stateFile,
                   "keep the board's non-volatile memory in FILE across runs")
        ->type_name("FILE");
    if (const std::optional<int> ended = sentrim::programs::parseCommandLine(app, argc, argv)) {
        status = *ended;
        return std::nullopt;
    }
    options.scenario =
        scenario == "demo" ? sentrim::sim::Scenario::kDemo : sentrim::sim::Scenario::kSteady;
    options.notice = [](const std::string& notice) {
        std::fprintf(stderr, "boardsim: %s\n", notice.c_str());
    };
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::optional<sentrim::sim::SimulatedBoardOptions> options =
        parseArguments(argc, argv, status);
    if (!options) {
        return status;
    }
    std::string error;
    const std::string& root = options->root;
    sentrim::board::RootLock rootLock;
    if (!sentrim::board::takeRoot(root, rootLock, error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    sentrim::board::raiseOpenFileLimit();
    // Signals are taken synchronously by the main thread; every other thread inherits the mask.
    const sigset_t signals = sentrim::board::blockStopSignals();

    const bool demo = options->scenario == sentrim::sim::Scenario::kDemo;
    sentrim::sim::SimulatedBoard simulator(*options);
    if (!simulator.start(error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "boardsim: serving %s (%s board)\n", root.c_str(),
                 demo ? "demo" : "steady");

    // The board's own loop wakes when a timer of the board clock is due (the firmware's alarm
    // watch, the watchdog's stages) and moves the board on to the host's clock; what it meets is
    // told through the notice. This thread only waits for a stop.
    constexpr auto kLongWait = std::chrono::hours(1);
    while (!sentrim::board::stopRequested(signals, kLongWait)) {
    }
    simulator.stop();
    std::fprintf(stderr, "boardsim: stopped\n");
    return 0;
}
