// The two settings the UI thread changes while the sampling worker runs. The worker reads the
// interval before every wait and the logging switch once per cycle, so a change takes effect at
// its next read.
#pragma once

#include <atomic>
#include <cstdint>

namespace sentrim::app {

inline constexpr uint32_t kDefaultSamplingIntervalMs = 1000;

struct SamplingSettings {
    std::atomic<uint32_t> intervalMs{kDefaultSamplingIntervalMs};  // longest wait between cycles
    std::atomic<bool> loggingOn{false};  // hand a record to the temperature log every cycle
};

}  // namespace sentrim::app
