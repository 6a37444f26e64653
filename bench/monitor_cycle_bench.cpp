// The monitor's own cost per sampling cycle: the real view on the offscreen platform against a
// living (demo) board, 600 cycles driven back to back through the wake signal. Prints the
// process's CPU time per cycle and its resident memory after 100 and after 600 cycles.
//
//   build/bench/monitor_cycle_bench
//
// Goal: under 1% of one core at the 1-second interval, that is under 10 ms of CPU per cycle,
// and no growth of resident memory between the two points.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "boardsim_process.h"
#include "cmonitor_view.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    sentrim::testing::BoardsimProcess sim;
    if (!sim.start({"--scenario", "demo"})) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    QApplication application(argc, argv);

    QObject actionOwner;
    std::array<QAction*, 4> actions{};
    for (QAction*& action : actions) {
        action = new QAction(&actionOwner);
        action->setCheckable(true);
    }
    sentrim::app::CMonitorView view;
    view.show();

    const auto start = std::chrono::steady_clock::now();
    const Sample atStart = sampleNow(start);
    Sample first;
    Sample last;
    int cycles = 0;
    QEventLoop loop;
    QObject::connect(&view, &sentrim::app::CMonitorView::cycleCompleted, [&] {
        ++cycles;
        if (cycles == kFirstMark) {
            first = sampleNow(start);
        }
        if (cycles == kLastMark) {
            last = sampleNow(start);
            loop.quit();
            return;
        }
        view.onSamplingCommand(0);  // the cycle under way is followed by one more at once
    });
    QTimer::singleShot(kHangGuardMs, &loop, [&loop] { loop.exit(1); });
    view.initialUpdate(actions);
    if (loop.exec() != 0) {
        std::fprintf(stderr, "only %d cycles within %d ms\n", cycles, kHangGuardMs);
        return 1;
    }
    view.setStopEvent();

    const double firstCpuMs = (first.cpuSeconds - atStart.cpuSeconds) * 1000 / kFirstMark;
    const double steadyCycles = kLastMark - kFirstMark;
    const double steadyCpuMs = (last.cpuSeconds - first.cpuSeconds) * 1000 / steadyCycles;
    const double steadyWallMs = (last.wallSeconds - first.wallSeconds) * 1000 / steadyCycles;
    std::printf("cycles 1-%d:   %6.3f ms CPU per cycle (with start-up)\n", kFirstMark, firstCpuMs);
    std::printf("cycles %d-%d: %6.3f ms CPU per cycle, %6.3f ms wall per cycle\n", kFirstMark + 1,
                kLastMark, steadyCpuMs, steadyWallMs);
    std::printf("at the 1-second interval: %.3f%% of one core (goal: under 1%%)\n",
                steadyCpuMs / 1000 * 100);
    std::printf("resident memory after %d cycles: %ld KiB, after %d: %ld KiB (growth %+ld KiB)\n",
                kFirstMark, first.residentKiB, kLastMark, last.residentKiB,
                last.residentKiB - first.residentKiB);
    return 0;
}
