// What the benchmarks against this machine's floor share: reading a whole frame from a socket,
// a reporter that prints the usual table and then the library's figures against the floor, and
// the main that runs them on a simulated board.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "boardsim_process.h"
#include "sentrim/platform/unix_socket.h"

namespace sentrim::bench {

inline bool readExactly(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = platform::receiveSome(fd, buffer + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Keeps the real time per iteration of every benchmark that ran; once all ran, hands the times
// (in nanoseconds) of the named benchmarks, in the order named, to `print`, when each of them
// ran without error. The first is the floor.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    using Print = std::function<void(const std::vector<double>& nanoseconds)>;

    RatioReporter(std::vector<std::string> benchmarks, Print print)
        : benchmarks_(std::move(benchmarks)), print_(std::move(print)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::vector<double> times;
        for (const std::string& name : benchmarks_) {
            const auto found = nanoseconds_.find(name + "/real_time");
            if (found == nanoseconds_.end() || found->second <= 0) {
                return;
            }
            times.push_back(found->second);
        }
        print_(times);
    }

  private:
    std::vector<std::string> benchmarks_;
    Print print_;
    std::map<std::string, double> nanoseconds_;
};

// A benchmark program's main: starts a steady simulated board in a temporary root, runs the
// benchmarks the command line selects with `reporter`, and stops the board.
inline int runOnSimulatedBoard(int argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    testing::BoardsimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace sentrim::bench
