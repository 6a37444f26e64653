// The monitor's own cost per sampling cycle: the real view on the offscreen platform against a
// living (demo) board, 600 cycles driven back to back through the wake signal, first on the local
// board, then on the same board through a session with sentrimd on loopback. Prints the process's
// CPU time per cycle and its resident memory after 100 and after 600 cycles, for each.
//
//   build/bench/monitor_cycle_bench [--local-only]
//
// Goal: at most 0.1% of one core at the 1-second interval, that is at most 1 ms of CPU per
// cycle, and no growth of resident memory between the two points.
//
// CPU time is noisy on a busy machine; instruction counts are not. Under callgrind the bench
// counts only cycles 101 to 600 (its statistics are zeroed at the first mark and dumped at the
// last), so the dump's total divided by 500 is the instructions per cycle of the whole program:
//
//   valgrind --tool=callgrind --callgrind-out-file=cycles.out build/bench/monitor_cycle_bench
//   callgrind_annotate cycles.out.1 | head -30
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "boardsim_process.h"
#include "cmonitor_view.h"
#include "program_run.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without valgrind's header the bench measures time only.
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(reason)
#endif

namespace {

constexpr int kFirstMark = 100;
constexpr int kLastMark = 600;
constexpr int kHangGuardMs = 120000;

struct Sample {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long residentKiB = 0;
};

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

Sample sampleNow(std::chrono::steady_clock::time_point start) {
    Sample sample;
    sample.cpuSeconds = processCpuSeconds();
    sample.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.residentKiB = residentKiB();
    return sample;
}

struct Run {
    Sample atStart;
    Sample first;
    Sample last;
};

// Runs one view for kLastMark cycles back to back, on the local board or on `remoteBoard`.
std::optional<Run> runCycles(const std::optional<sentrim::app::BoardAddress>& remoteBoard) {
    QObject actionOwner;
    std::array<QAction*, 4> actions{};
    for (QAction*& action : actions) {
        action = new QAction(&actionOwner);
        action->setCheckable(true);
    }
    sentrim::app::CMonitorView view;
    if (remoteBoard) {
        view.setRemoteBoard(*remoteBoard);
    }
    view.show();

    const auto start = std::chrono::steady_clock::now();
    Run run;
    run.atStart = sampleNow(start);
    int cycles = 0;
    QEventLoop loop;
    QObject::connect(&view, &sentrim::app::CMonitorView::cycleCompleted, [&] {
        ++cycles;
        if (cycles == kFirstMark) {
            run.first = sampleNow(start);
            CALLGRIND_ZERO_STATS;
        }
        if (cycles == kLastMark) {
            CALLGRIND_DUMP_STATS_AT("cycles 101-600");
            run.last = sampleNow(start);
            loop.quit();
            return;
        }
        view.onSamplingCommand(0);  // the cycle under way is followed by one more at once
    });
    QTimer::singleShot(kHangGuardMs, &loop, [&loop] { loop.exit(1); });
    view.initialUpdate(actions);
    if (loop.exec() != 0) {
        std::fprintf(stderr, "only %d cycles within %d ms\n", cycles, kHangGuardMs);
        return std::nullopt;
    }
    view.setStopEvent();
    return run;
}

// Prints a run's figures; the CPU time per steady cycle in milliseconds.
double report(const char* name, const Run& run) {
    const double firstCpuMs = (run.first.cpuSeconds - run.atStart.cpuSeconds) * 1000 / kFirstMark;
    const double steadyCycles = kLastMark - kFirstMark;
    const double steadyCpuMs = (run.last.cpuSeconds - run.first.cpuSeconds) * 1000 / steadyCycles;
    const double steadyWallMs =
        (run.last.wallSeconds - run.first.wallSeconds) * 1000 / steadyCycles;
    std::printf("%s board\n", name);
    std::printf("  cycles 1-%d:   %6.3f ms CPU per cycle (with start-up)\n", kFirstMark,
                firstCpuMs);
    std::printf("  cycles %d-%d: %6.3f ms CPU per cycle, %6.3f ms wall per cycle\n", kFirstMark + 1,
                kLastMark, steadyCpuMs, steadyWallMs);
    std::printf("  at the 1-second interval: %.3f%% of one core (goal: at most 0.1%%)\n",
                steadyCpuMs / 1000 * 100);
    std::printf("  resident memory after %d cycles: %ld KiB, after %d: %ld KiB (growth %+ld KiB)\n",
                kFirstMark, run.first.residentKiB, kLastMark, run.last.residentKiB,
                run.last.residentKiB - run.first.residentKiB);
    return steadyCpuMs;
}

// The port sentrimd says it listens on, once it does.
std::optional<uint16_t> listeningPort(sentrim::testing::RunningProgram& server) {
    const std::vector<std::string> lines = server.readUntil("listening on port");
    std::smatch match;
    if (lines.empty() || !std::regex_search(lines.back(), match, std::regex("port ([0-9]+)"))) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(std::stoi(match[1]));
}

}  // namespace

// Usage: monitor_cycle_bench [--local-only]. Without it the same cycles run again on the same
// board behind sentrimd on loopback, and the remote cycle's CPU time is compared with the local
// one (goal: at most 1.2 times).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const bool localOnly = argc > 1 && std::string(argv[1]) == "--local-only";
    sentrim::testing::BoardsimProcess sim;
    if (!sim.start({"--scenario", "demo"})) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    QApplication application(argc, argv);
    const std::optional<Run> local = runCycles(std::nullopt);
    if (!local) {
        return 1;
    }
    const double localMs = report("local", *local);
    if (localOnly) {
        return 0;
    }
    sentrim::testing::RunningProgram server(SENTRIMD_PATH, {"--port", "0"});
    const std::optional<uint16_t> port = listeningPort(server);
    if (!port) {
        std::fprintf(stderr, "sentrimd did not start\n");
        return 1;
    }
    // sentrimd logs a line per connection; its output is read so that it never waits on it.
    std::thread drain([&server] { server.readAll(); });
    const std::optional<Run> remote = runCycles(sentrim::app::BoardAddress{"127.0.0.1", *port});
    server.stop();
    drain.join();
    if (!remote) {
        return 1;
    }
    const double remoteMs = report("remote (sentrimd on loopback)", *remote);
    std::printf("remote over local, CPU per cycle: %.2f (goal: at most 1.20)\n",
                remoteMs / localMs);
    return 0;
}
