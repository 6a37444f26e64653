// The monitor's own cost per sampling cycle: the real view on the offscreen platform against a
// living (demo) board, 600 cycles driven back to back through the wake signal, on the local board
// and on the same board through a session with sentrimd on loopback, in interleaved rounds.
// Prints, per round and as medians with their spread, the process's CPU time per cycle (and the
// kernel's part of it), the wall time, the sleeps (voluntary context switches of all its threads)
// per cycle, and the growth of resident memory between cycle 100 and cycle 600.
//
//   build/bench/monitor_cycle_bench [--rounds=N] [--local-only]      (5 rounds unless told)
//
// Goals: at most 0.1% of one core at the 1-second interval, that is at most 1 ms of CPU per
// cycle; no growth of resident memory; and the remote cycle's CPU at most 1.2 times the local
// one's, taken by the medians.
//
// CPU time is noisy on a busy machine; instruction counts and sleeps are not. Under callgrind the
// bench counts only cycles 101 to 600 of each run (its statistics are zeroed at the first mark
// and dumped at the last), so a dump's total divided by 500 is the instructions per cycle of the
// whole program; with one round, dump 1 is the local run and dump 2 the remote one:
//
//   valgrind --tool=callgrind --callgrind-out-file=cycles.out build/bench/monitor_cycle_bench
//       --rounds=1    (one command line)
//   callgrind_annotate cycles.out.1 | head -30
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_options.h"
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
    double systemSeconds = 0;  // the part of cpuSeconds spent in the kernel
    long sleeps = 0;           // voluntary context switches, all threads: a wait that slept
    double wallSeconds = 0;
    long residentKiB = 0;
};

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
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    sample.systemSeconds = seconds(usage.ru_stime);
    sample.cpuSeconds = seconds(usage.ru_utime) + sample.systemSeconds;
    sample.sleeps = usage.ru_nvcsw;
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

// A run's figures per steady cycle (cycles kFirstMark+1 to kLastMark).
struct Figures {
    double cpuMs = 0;
    double kernelMs = 0;
    double wallMs = 0;
    double sleeps = 0;
    long growthKiB = 0;
};

Figures figures(const Run& run) {
    const double steadyCycles = kLastMark - kFirstMark;
    Figures result;
    result.cpuMs = (run.last.cpuSeconds - run.first.cpuSeconds) * 1000 / steadyCycles;
    result.kernelMs = (run.last.systemSeconds - run.first.systemSeconds) * 1000 / steadyCycles;
    result.wallMs = (run.last.wallSeconds - run.first.wallSeconds) * 1000 / steadyCycles;
    result.sleeps = static_cast<double>(run.last.sleeps - run.first.sleeps) / steadyCycles;
    result.growthKiB = run.last.residentKiB - run.first.residentKiB;
    return result;
}

void printRun(const char* name, int round, const Run& run) {
    const Figures steady = figures(run);
    std::printf(
        "round %d, %-6s: %6.3f ms CPU (%6.3f in the kernel), %6.3f ms wall, %5.1f sleeps "
        "per cycle; %.3f ms CPU per cycle with start-up; resident %ld KiB after %d "
        "cycles, %+ld KiB by %d\n",
        round, name, steady.cpuMs, steady.kernelMs, steady.wallMs, steady.sleeps,
        (run.first.cpuSeconds - run.atStart.cpuSeconds) * 1000 / kFirstMark, run.first.residentKiB,
        kFirstMark, steady.growthKiB, kLastMark);
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return Spread{median, values.front(), values.back()};
}

// Prints the medians and spreads of one board's rounds; gives the median CPU per cycle.
double printSummary(const char* name, const std::vector<Figures>& rounds) {
    std::vector<double> cpu, kernel, wall, sleeps, growth;
    for (const Figures& round : rounds) {
        cpu.push_back(round.cpuMs);
        kernel.push_back(round.kernelMs);
        wall.push_back(round.wallMs);
        sleeps.push_back(round.sleeps);
        growth.push_back(static_cast<double>(round.growthKiB));
    }
    const auto show = [](const char* what, const Spread& spread, const char* unit) {
        std::printf("  %-34s %8.3f %s (%.3f to %.3f)\n", what, spread.median, unit, spread.low,
                    spread.high);
    };
    std::printf("%s board, medians of %zu rounds (lowest to highest):\n", name, rounds.size());
    const Spread cpuSpread = spreadOf(cpu);
    show("CPU per cycle", cpuSpread, "ms");
    show("of it in the kernel", spreadOf(kernel), "ms");
    show("wall per cycle", spreadOf(wall), "ms");
    show("sleeps (voluntary switches) per cycle", spreadOf(sleeps), "");
    show("resident growth over 500 cycles", spreadOf(growth), "KiB");
    std::printf("  at the 1-second interval: %.3f%% of one core (goal: at most 0.1%%)\n",
                cpuSpread.median / 1000 * 100);
    return cpuSpread.median;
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

// Usage: monitor_cycle_bench [--rounds=N] [--local-only]. Each round runs the cycles on the
// local board and then on the same board behind sentrimd on loopback; the rounds interleave the
// two so that a busy spell of the machine falls on both alike. The remote cycle's CPU time is
// compared with the local one by their medians (goal: at most 1.2 times).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const long rounds = sentrim::bench::takeNumberOption(argc, argv, "--rounds", 5);
    const bool localOnly = argc > 1 && std::string(argv[1]) == "--local-only";
    if (rounds < 1) {
        std::fprintf(stderr, "--rounds needs a positive count\n");
        return 1;
    }
    sentrim::testing::BoardsimProcess sim;
    if (!sim.start({"--scenario", "demo"})) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    QApplication application(argc, argv);
    std::optional<sentrim::testing::RunningProgram> server;
    std::optional<uint16_t> port;
    std::thread drain;
    if (!localOnly) {
        server.emplace(SENTRIMD_PATH, std::vector<std::string>{"--port", "0"});
        port = listeningPort(*server);
        if (!port) {
            std::fprintf(stderr, "sentrimd did not start\n");
            return 1;
        }
        // sentrimd logs a line per connection; its output is read so that it never waits on it.
        drain = std::thread([&server] { server->readAll(); });
    }
    std::vector<Figures> local, remote;
    // One run of the rounds' cycles, its figures kept in `into`; false when it did not finish.
    const auto runAndKeep = [](const char* name, int round,
                               const std::optional<sentrim::app::BoardAddress>& board,
                               std::vector<Figures>& into) {
        const std::optional<Run> run = runCycles(board);
        if (run) {
            printRun(name, round, *run);
            into.push_back(figures(*run));
        }
        return run.has_value();
    };
    bool failed = false;
    for (int round = 1; round <= rounds && !failed; ++round) {
        failed =
            !runAndKeep("local", round, std::nullopt, local) ||
            (!localOnly &&
             !runAndKeep("remote", round, sentrim::app::BoardAddress{"127.0.0.1", *port}, remote));
    }
    if (server) {
        server->stop();
        drain.join();
    }
    if (failed) {
        return 1;
    }
    std::printf("\n");
    const double localMs = printSummary("local", local);
    if (localOnly) {
        return 0;
    }
    const double remoteMs = printSummary("remote (sentrimd on loopback)", remote);
    std::vector<double> roundRatios;
    for (size_t i = 0; i < remote.size(); ++i) {
        roundRatios.push_back(remote[i].cpuMs / local[i].cpuMs);
    }
    const Spread ratio = spreadOf(roundRatios);
    std::printf(
        "\nremote over local, CPU per cycle: %.2f by the medians; per round %.2f "
        "(%.2f to %.2f) (goal: at most 1.20)\n",
        remoteMs / localMs, ratio.median, ratio.low, ratio.high);
    return 0;
}
