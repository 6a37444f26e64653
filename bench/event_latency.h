// What the error-event latency benchmarks share: the time from the moment the simulator is told
// to raise an event (the control command is sent) to the moment a handler is called, one event
// at a time, and how the figures are printed.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control_client.h"

namespace sentrim::bench {

using Clock = std::chrono::steady_clock;

// The handler's side: the time of the last call, handed to the raising thread. Register
// `EventArrivals::record` with the arrivals' address as the user data.
struct EventArrivals {
    std::mutex mutex;
    std::condition_variable arrived;
    uint32_t lastWord = UINT32_MAX;
    Clock::time_point lastTime;

    static void record(uint32_t word0, uint32_t, uintptr_t userData) {
        const Clock::time_point now = Clock::now();
        auto* arrivals = reinterpret_cast<EventArrivals*>(userData);
        std::lock_guard lock(arrivals->mutex);
        arrivals->lastWord = word0;
        arrivals->lastTime = now;
        arrivals->arrived.notify_one();
    }
};

// Raises `warmUp` + `events` events (first word 0, 1, 2, ...) and gives the latencies of the last
// `events` in microseconds, sorted; nothing (with a message) when one fails to arrive within 5 s.
inline std::optional<std::vector<double>> measureEventLatencies(
    sentrim::board::ControlClient& control, EventArrivals& arrivals, long events, long warmUp) {
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(events));
    for (long i = 0; i < warmUp + events; ++i) {
        const auto word = static_cast<uint32_t>(i);
        const Clock::time_point raised = Clock::now();
        if (!control.command("event raise " + std::to_string(word) + " 0")) {
            std::fprintf(stderr, "event raise: %s\n", control.error().c_str());
            return std::nullopt;
        }
        std::unique_lock lock(arrivals.mutex);
        if (!arrivals.arrived.wait_for(lock, std::chrono::seconds(5),
                                       [&] { return arrivals.lastWord == word; })) {
            std::fprintf(stderr, "event %u did not arrive within 5 s\n", word);
            return std::nullopt;
        }
        if (i >= warmUp) {
            latencies.push_back(
                std::chrono::duration<double, std::micro>(arrivals.lastTime - raised).count());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

// Prints the median, the 99th percentile (with its goal) and the largest of sorted latencies.
inline void printEventLatencies(const char* title, const std::vector<double>& latencies,
                                double goalMicroseconds) {
    const auto at = [&](double fraction) {
        return latencies[std::min(
            latencies.size() - 1,
            static_cast<size_t>(fraction * static_cast<double>(latencies.size())))];
    };
    std::printf("%s (%zu events)\n", title, latencies.size());
    std::printf("median:          %8.1f us\n", at(0.5));
    std::printf("99th percentile: %8.1f us   (goal: under %.0f us)\n", at(0.99), goalMicroseconds);
    std::printf("largest:         %8.1f us\n", latencies.back());
}

}  // namespace sentrim::bench
