// The local board's error events, counted by source while the exporter runs. The library calls
// the handler on its listener thread; scrapes read the counts on theirs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "exposition_text.h"

namespace sentrim::exporter {

class ErrorEventCounts {
  public:
    // Counts one event by its first word (the source: 1 to 6, anything else is "unknown").
    void count(uint32_t word0);

    // Registers the handler with the local board's library unless it is registered already; the
    // library ends a registration by itself when the board goes away, so every scrape asks
    // again. Returns whether this process listens now.
    bool subscribe();
    // Ends the registration (at exit).
    void unsubscribe();

    // sentrim_error_events_total by source (every source, 0 included, so that increases are
    // seen from the first event) and sentrim_error_events_subscribed.
    void addMetrics(ExpositionPage& page) const;

  private:
    static void handler(uint32_t word0, uint32_t word1, uintptr_t userData);

    // Sources 1 to 6 at their numbers, index 0 for any other.
    std::array<std::atomic<uint64_t>, 7> counts_{};
    std::atomic<bool> subscribed_{false};
};

}  // namespace sentrim::exporter
