// What the benchmarks against this machine's floor share: reading a whole frame from a socket,
// the count of sleeps per iteration, a reporter that prints the usual table and then the
// library's figures against the floor, and the main that runs them on a simulated board.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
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

// The sizes of one bare request frame and its reply.
struct BareExchange {
    size_t request;
    size_t reply;
};

// The floor's far end: a child process that answers the requests of `exchanges` in turn, round
// after round, each with a reply frame of its size, until the socket closes. The board runs in a
// process of its own, so every request pays a switch between address spaces; a floor between two
// threads of one process would not, and would understate what any request must cost.
class BareEchoPeer {
  public:
    explicit BareEchoPeer(std::span<const BareExchange> exchanges) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            return;
        }
        size_t largest = 0;
        for (const BareExchange& exchange : exchanges) {
            largest = std::max({largest, exchange.request, exchange.reply});
        }
        std::vector<char> buffer(largest);  // allocated before the fork: the child only echoes
        child_ = ::fork();
        if (child_ == 0) {
            ::close(fds[0]);
            for (;;) {
                for (const BareExchange& exchange : exchanges) {
                    if (!readExactly(fds[1], buffer.data(), exchange.request) ||
                        !platform::sendAll(fds[1], buffer.data(), exchange.reply)) {
                        ::_exit(0);
                    }
                }
            }
        }
        ::close(fds[1]);
        if (child_ < 0) {
            ::close(fds[0]);
            return;
        }
        fd_ = fds[0];
    }
    ~BareEchoPeer() {
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            ::close(fd_);
        }
        if (child_ > 0) {
            ::waitpid(child_, nullptr, 0);
        }
    }
    BareEchoPeer(const BareEchoPeer&) = delete;
    BareEchoPeer& operator=(const BareEchoPeer&) = delete;

    bool started() const { return fd_ >= 0; }
    // One round trip: the request's bytes out, its whole reply in (in as few reads as it comes).
    bool roundTrip(const BareExchange& exchange) {
        std::vector<char>& buffer = buffer_;
        buffer.resize(std::max(exchange.request, exchange.reply));
        return platform::sendAll(fd_, buffer.data(), exchange.request) &&
               readExactly(fd_, buffer.data(), exchange.reply);
    }

  private:
    int fd_ = -1;
    pid_t child_ = -1;
    std::vector<char> buffer_;
};

// Counts the sleeps of this process (voluntary context switches of all its threads) over a
// benchmark's loop and reports them per iteration as the counter "sleeps". Each sleep is a wait
// that another thread or process ends with a wake-up, the largest cost of a round trip on a
// loopback; unlike the times, a busy machine hardly moves the count. Other processes (the
// simulated board) are not counted.
class SleepCount {
  public:
    explicit SleepCount(benchmark::State& state) : state_(state), start_(sleeps()) {}
    ~SleepCount() {
        state_.counters["sleeps"] = benchmark::Counter(static_cast<double>(sleeps() - start_),
                                                       benchmark::Counter::kAvgIterations);
    }
    SleepCount(const SleepCount&) = delete;
    SleepCount& operator=(const SleepCount&) = delete;

  private:
    static long sleeps() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_nvcsw;
    }
    benchmark::State& state_;
    const long start_;
};

// Keeps the real time per iteration of every run of every benchmark; once all ran, prints each
// named benchmark's median and spread (smallest and largest) over its runs, and hands the
// medians (in nanoseconds) of the named benchmarks, in the order named, to `print`, when each
// of them ran without error. The first is the floor. Run with --benchmark_repetitions=N and
// --benchmark_enable_random_interleaving=true, the runs of the benchmarks alternate, so that a
// change in the machine's load falls on all of them alike.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    using Print = std::function<void(const std::vector<double>& nanoseconds)>;

    RatioReporter(std::vector<std::string> benchmarks, Print print)
        : benchmarks_(std::move(benchmarks)), print_(std::move(print)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                nanoseconds_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::vector<double> medians;
        std::printf("\n");
        for (const std::string& name : benchmarks_) {
            const auto found = nanoseconds_.find(name);
            if (found == nanoseconds_.end() || found->second.empty()) {
                return;
            }
            std::vector<double> runs = found->second;
            std::sort(runs.begin(), runs.end());
            const size_t middle = runs.size() / 2;
            const double median =
                runs.size() % 2 == 1 ? runs[middle] : (runs[middle - 1] + runs[middle]) / 2;
            if (median <= 0) {
                return;
            }
            std::printf("%-40s median %9.0f ns, spread %9.0f to %9.0f ns over %zu runs\n",
                        name.c_str(), median, runs.front(), runs.back(), runs.size());
            medians.push_back(median);
        }
        print_(medians);
    }

  private:
    std::vector<std::string> benchmarks_;
    Print print_;
    std::map<std::string, std::vector<double>> nanoseconds_;
};

// A benchmark program's main: starts a steady simulated board in a temporary root, keeping its
// non-volatile memory in a state file there as a user's board does, runs the benchmarks the
// command line selects with `reporter`, and stops the board.
inline int runOnSimulatedBoard(int argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    testing::BoardsimProcess sim;
    if (!sim.start({"--state", sim.root() + "/board.state"})) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace sentrim::bench
