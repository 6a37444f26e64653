// The latency of an error event through the library: from the moment the simulator is told to
// raise an event (the control command is sent) to the moment KBIO_SetErrorEventHandler's handler
// is called on the listener thread, one event at a time, on the local path.
//
//   build/bench/kbio_error_event_bench [EVENTS]     (default 3000 events, after 100 to warm up)
//
// Prints the median, the 99th percentile and the largest latency. Goal: under 0.5 ms at the
// 99th percentile on this machine.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "boardsim_process.h"
#include "kbio_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// The handler's side: the time of the last call, handed to the raising thread.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable arrived;
    uint32_t lastWord = UINT32_MAX;
    Clock::time_point lastTime;
};

void recordArrival(uint32_t word0, uint32_t, uintptr_t userData) {
    const Clock::time_point now = Clock::now();
    auto* arrivals = reinterpret_cast<Arrivals*>(userData);
    std::lock_guard lock(arrivals->mutex);
    arrivals->lastWord = word0;
    arrivals->lastTime = now;
    arrivals->arrived.notify_one();
}

double microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long events = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
    constexpr long kWarmUp = 100;
    if (events <= 0) {
        std::fprintf(stderr, "usage: kbio_error_event_bench [EVENTS]\n");
        return 2;
    }
    sentrim::testing::BoardsimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    auto control = sim.control();
    Arrivals arrivals;
    if (!control->connected() ||
        KBIO_SetErrorEventHandler(recordArrival, reinterpret_cast<uintptr_t>(&arrivals)) != 1) {
        std::fprintf(stderr, "cannot listen for error events\n");
        return 1;
    }

    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(events));
    for (long i = 0; i < kWarmUp + events; ++i) {
        const auto word = static_cast<uint32_t>(i);
        const Clock::time_point raised = Clock::now();
        if (!control->command("event raise " + std::to_string(word) + " 0")) {
            std::fprintf(stderr, "event raise: %s\n", control->error().c_str());
            return 1;
        }
        std::unique_lock lock(arrivals.mutex);
        if (!arrivals.arrived.wait_for(lock, std::chrono::seconds(5),
                                       [&] { return arrivals.lastWord == word; })) {
            std::fprintf(stderr, "event %u did not arrive within 5 s\n", word);
            return 1;
        }
        if (i >= kWarmUp) {
            latencies.push_back(microseconds(arrivals.lastTime - raised));
        }
    }
    KBIO_SetErrorEventHandler(nullptr, 0);

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double fraction) {
        return latencies[std::min(
            latencies.size() - 1,
            static_cast<size_t>(fraction * static_cast<double>(latencies.size())))];
    };
    std::printf("error event, raised in the simulator to the handler's call (%zu events)\n",
                latencies.size());
    std::printf("median:          %8.1f us\n", at(0.5));
    std::printf("99th percentile: %8.1f us   (goal: under 500 us)\n", at(0.99));
    std::printf("largest:         %8.1f us\n", latencies.back());
    return 0;
}
