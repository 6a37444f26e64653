// The cost of one driver request through the library, against the floor of this machine: a bare
// Unix-socket round trip to another process with frames of the same size.
//
//   build/bench/kbio_round_trip_bench          prints both times and their ratio
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "floor_benchmark.h"
#include "kbio_api.h"

namespace {

// Request and reply sizes of a byte port read: a 20-byte header plus one input word, and a
// 16-byte header plus one output word.
constexpr size_t kRequestSize = 24;
constexpr size_t kReplySize = 20;

void BareSocketRoundTrip(benchmark::State& state) {
    const sentrim::bench::BareExchange exchange{kRequestSize, kReplySize};
    sentrim::bench::BareEchoPeer peer({&exchange, 1});
    if (!peer.started()) {
        state.SkipWithError("cannot start the echoing process");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer.roundTrip(exchange));
    }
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
            std::printf("ratio: %.2f (goal: at most 1.10)\n", ns[1] / ns[0]);
        });
    return sentrim::bench::runOnSimulatedBoard(argc, argv, reporter);
}
