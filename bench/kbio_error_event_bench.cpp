// The latency of an error event through the library: from the moment the simulator is told to
// raise an event (the control command is sent) to the moment KBIO_SetErrorEventHandler's handler
// is called on the listener thread, one event at a time, on the local path.
//
//   build/bench/kbio_error_event_bench [EVENTS]     (default 3000 events, after 100 to warm up)
//
// Prints the median, the 99th percentile and the largest latency. Goal: under 0.5 ms at the
// 99th percentile on this machine.
#include <cstdio>
#include <cstdlib>

#include "boardsim_process.h"
#include "event_latency.h"
#include "kbio_api.h"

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
    sentrim::bench::EventArrivals arrivals;
    if (!control->connected() ||
        KBIO_SetErrorEventHandler(sentrim::bench::EventArrivals::record,
                                  reinterpret_cast<uintptr_t>(&arrivals)) != 1) {
        std::fprintf(stderr, "cannot listen for error events\n");
        return 1;
    }
    const auto latencies =
        sentrim::bench::measureEventLatencies(*control, arrivals, events, kWarmUp);
    KBIO_SetErrorEventHandler(nullptr, 0);
    if (!latencies) {
        return 1;
    }
    sentrim::bench::printEventLatencies(
        "error event, raised in the simulator to the handler's call", *latencies, 500);
    return 0;
}
