// The cost of one driver request through the library, against the floor of this machine: a bare
// Unix-socket round trip between two threads of one process with frames of the same size.
//
//   build/bench/kbio_round_trip_bench          prints both times and their ratio
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "boardsim_process.h"
#include "kbio_api.h"
#include "sentrim/platform/unix_socket.h"

namespace {

namespace platform = sentrim::platform;

// Request and reply sizes of a byte port read: a 20-byte header plus one input word, and a
// 16-byte header plus one output word.
constexpr size_t kRequestSize = 24;
constexpr size_t kReplySize = 20;

bool readExactly(int fd, char* buffer, size_t size) {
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

void BareSocketRoundTrip(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread server([fd = fds[1]] {
        char request[kRequestSize];
        char reply[kReplySize] = {};
        while (readExactly(fd, request, sizeof request)) {
            if (!platform::sendAll(fd, reply, sizeof reply)) {
                break;
            }
        }
    });
    char request[kRequestSize] = {};
    char reply[kReplySize];
    for (auto _ : state) {
        platform::sendAll(fds[0], request, sizeof request);
        // One recv, as the library's reader does for a reply of this size.
        benchmark::DoNotOptimize(platform::receiveSome(fds[0], reply, sizeof reply));
    }
    ::shutdown(fds[0], SHUT_RDWR);
    server.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BareSocketRoundTrip)->UseRealTime();

void KbioIoReadByte(benchmark::State& state) {
    if (KBIO_IoReadByte(0x1D8) == 2) {
        state.SkipWithError("boardsim is not reachable");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(KBIO_IoReadByte(0x1D8));
    }
}
BENCHMARK(KbioIoReadByte)->UseRealTime();

// Prints the usual table, then the ratio of the library's request to the floor.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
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
        const auto floor = nanoseconds_.find("BareSocketRoundTrip/real_time");
        const auto kbio = nanoseconds_.find("KbioIoReadByte/real_time");
        if (floor != nanoseconds_.end() && kbio != nanoseconds_.end() && floor->second > 0) {
            std::printf("\nfloor (bare socket round trip): %8.0f ns\n", floor->second);
            std::printf("KBIO_IoReadByte via boardsim:   %8.0f ns\n", kbio->second);
            std::printf("ratio: %.2f (goal: at most 1.30)\n", kbio->second / floor->second);
        }
    }

  private:
    std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    sentrim::testing::BoardsimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
