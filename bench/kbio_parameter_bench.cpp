// The cost of reading the firmware's parameter record through the library, lock included,
// against the floor of this machine: bare Unix-socket round trips to another process with frames
// of the sizes the read's requests and replies have.
//
//   build/bench/kbio_parameter_bench          prints both times, per call and per request
//
// A read is three requests once the shared transfer area exists: the service lookup, the
// firmware call and the read of the area.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "floor_benchmark.h"
#include "kbio_api.h"

namespace {

// Frame headers: 20 bytes before a request's input, 16 before a reply's output.
constexpr size_t kRequestHeader = 20;
constexpr size_t kReplyHeader = 16;

// The parameter read's requests: service lookup (4 → 4), firmware call (36 → 32), area read
// (4 → 1976).
constexpr sentrim::bench::BareExchange kParameterRead[] = {
    {kRequestHeader + 4, kReplyHeader + 4},
    {kRequestHeader + 36, kReplyHeader + KBIO_BIOS32_REGISTERS_SIZE},
    {kRequestHeader + 4, kReplyHeader + KBIO_BIOS_PARAMETER_RECORD_SIZE},
};
constexpr size_t kRequestsPerRead = std::size(kParameterRead);

// The floor of one parameter read: its three round trips with frames of the same sizes.
void BareSocketParameterRoundTrips(benchmark::State& state) {
    sentrim::bench::BareEchoPeer peer(kParameterRead);
    if (!peer.started()) {
        state.SkipWithError("cannot start the echoing process");
        return;
    }
    for (auto _ : state) {
        for (const sentrim::bench::BareExchange& exchange : kParameterRead) {
            benchmark::DoNotOptimize(peer.roundTrip(exchange));
        }
    }
}
BENCHMARK(BareSocketParameterRoundTrips)->UseRealTime();

void KbioGetBiosParameter(benchmark::State& state) {
    BiosParameterRecord record;
    if (KBIO_GetBiosParameter(&record) != 1) {  // also makes the shared transfer area
        state.SkipWithError("boardsim is not reachable");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(KBIO_GetBiosParameter(&record));
    }
}
BENCHMARK(KbioGetBiosParameter)->UseRealTime();

// The same three requests sent one by one through the exports, without the firmware lock: what
// the parameter read costs beyond its requests is the difference.
void KbioParameterRequestsUnlocked(benchmark::State& state) {
    BiosParameterRecord record;
    uint32_t address = 0;
    uint32_t handle = 0;
    uint32_t entry = 0;
    if (KBIO_AccessNonPageArea(&address, &handle, 1, nullptr, 65536) != 1) {
        state.SkipWithError("boardsim is not reachable");
        return;
    }
    for (auto _ : state) {
        KBIO_BIOS32InstallationCheck(KBIO_FIRMWARE_SERVICE, &entry);
        Bios32Registers registers = {{0x11800100, address, KBIO_BIOS_PARAMETER_RECORD_SIZE}};
        KBIO_BIOS32FunctionCall(&registers, entry);
        benchmark::DoNotOptimize(
            KBIO_AccessNonPageArea(&address, &handle, 2, record.bytes, sizeof record.bytes));
    }
    KBIO_FreeNonPageArea(handle);
}
BENCHMARK(KbioParameterRequestsUnlocked)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    sentrim::bench::RatioReporter reporter(
        {"BareSocketParameterRoundTrips", "KbioGetBiosParameter", "KbioParameterRequestsUnlocked"},
        [](const std::vector<double>& ns) {
            const double requests = static_cast<double>(kRequestsPerRead);
            std::printf("\nrequests per KBIO_GetBiosParameter: %zu\n", kRequestsPerRead);
            std::printf("floor per request (bare socket round trip):    %8.0f ns\n",
                        ns[0] / requests);
            std::printf("KBIO_GetBiosParameter per request, with lock:  %8.0f ns\n",
                        ns[1] / requests);
            std::printf("its three requests through the exports, no lock: %6.0f ns\n",
                        ns[2] / requests);
            std::printf("ratio per request: %.2f (goal: at most 1.20)\n", ns[1] / ns[0]);
            std::printf("the lock and the operation over its bare requests: %.2f\n", ns[1] / ns[2]);
        });
    return sentrim::bench::runOnSimulatedBoard(argc, argv, reporter);
}
