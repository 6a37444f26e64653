// The cost of one driver request through the library, against the floor of this machine: a bare
// Unix-socket round trip between two threads of one process with frames of the same size.
//
//   build/bench/kbio_round_trip_bench          prints both times and their ratio
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "floor_benchmark.h"
#include "kbio_api.h"
#include "sentrim/platform/unix_socket.h"

namespace {

namespace platform = sentrim::platform;
using sentrim::bench::readExactly;

// Request and reply sizes of a byte port read: a 20-byte header plus one input word, and a
// 16-byte header plus one output word.
constexpr size_t kRequestSize = 24;
constexpr size_t kReplySize = 20;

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

}  // namespace

int main(int argc, char** argv) {
    sentrim::bench::RatioReporter reporter(
        {"BareSocketRoundTrip", "KbioIoReadByte"}, [](const std::vector<double>& ns) {
            std::printf("\nfloor (bare socket round trip): %8.0f ns\n", ns[0]);
            std::printf("KBIO_IoReadByte via boardsim:   %8.0f ns\n", ns[1]);
            std::printf("ratio: %.2f (goal: at most 1.30)\n", ns[1] / ns[0]);
        });
    return sentrim::bench::runOnSimulatedBoard(argc, argv, reporter);
}
