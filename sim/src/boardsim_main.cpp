// boardsim: serves one simulated board under a root directory until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board_simulator.h"
#include "root_lock.h"
#include "sentrim/platform/root.h"

namespace {

constexpr const char* kUsage =
    "usage: boardsim [--root DIR] [--scenario steady|demo] [--state FILE]\n"
    "\n"
    "Serves a simulated board: the driver socket DIR/dev/KBIODD, one socket\n"
    "DIR/dev/PhysicalDriveN per attached disk (drives 0 and 1 at start), the watchdog\n"
    "DIR/dev/DUZI1 and the control socket DIR/run/boardsim.control (see boardsimctl).\n"
    "DIR defaults to $SENTRIM_ROOT, else /run/sentrim.\n"
    "  --scenario steady   fixed readings (the default; used by the tests)\n"
    "  --scenario demo     a living board: temperatures, fans, voltages and disk\n"
    "                      temperatures move\n"
    "  --state FILE        keep the board's non-volatile memory in FILE across runs\n"
    "The board is ready once DIR/dev/KBIODD exists. One boardsim serves a DIR at a time.\n";

struct Arguments {
    boardsim::SimulatorOptions options;
    bool help = false;
};

bool parseArguments(int argc, char** argv, Arguments& out, std::string& error) {
    out.options.root = sentrim::platform::rootDirectory();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            return true;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--root") {
            out.options.root = value;
        } else if (arg == "--state") {
            out.options.stateFile = value;
        } else if (arg == "--scenario" && (value == "steady" || value == "demo")) {
            out.options.scenario =
                value == "demo" ? boardsim::Scenario::kDemo : boardsim::Scenario::kSteady;
        } else {
            error = "unknown option or value: " + arg + " " + value;
            return false;
        }
    }
    return true;
}

void report(boardsim::BoardSimulator& simulator) {
    if (const auto warning = simulator.takeWarning()) {
        std::fprintf(stderr, "boardsim: %s\n", warning->c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    std::string error;
    if (!parseArguments(argc, argv, args, error)) {
        std::fprintf(stderr, "boardsim: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string& root = args.options.root;
    if (!sentrim::platform::makeDirectories(root + "/dev") ||
        !sentrim::platform::makeDirectories(root + "/run")) {
        std::fprintf(stderr, "boardsim: cannot create %s/dev and %s/run: %s\n", root.c_str(),
                     root.c_str(), std::strerror(errno));
        return 1;
    }
    boardsim::RootLock rootLock;
    if (!rootLock.acquire(root, error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    // Serve as many connections as the system allows this process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // Signals are taken synchronously by the main thread; every other thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const bool demo = args.options.scenario == boardsim::Scenario::kDemo;
    boardsim::BoardSimulator simulator(args.options);
    if (!simulator.start(error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    report(simulator);
    std::fprintf(stderr, "boardsim: serving %s (%s board)\n", root.c_str(),
                 demo ? "demo" : "steady");

    // The board clock runs on the host's clock; every tick moves the board on to it.
    constexpr auto kTick = std::chrono::milliseconds(250);
    const timespec tick{0, std::chrono::nanoseconds(kTick).count()};
    for (;;) {
        const int taken = sigtimedwait(&signals, nullptr, &tick);
        if (taken > 0) {
            break;
        }
        simulator.tick();
        report(simulator);
    }
    simulator.stop();
    report(simulator);
    std::fprintf(stderr, "boardsim: stopped\n");
    return 0;
}
