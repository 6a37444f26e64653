// How sentrimctl's long-running commands on the local board tell their user about a gap in
// delivery: the library's listener or watcher lost its channel to the driver for a while (the
// board did not answer within a request's deadline) and waited again on a new one, so what
// happened meanwhile may have been missed. The note goes to standard error, so that the command's
// own output (one line per event, JSON lines with --json) stays as it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sentrim::tools {

// How often the commands look at the library's count of gaps.
inline constexpr std::chrono::milliseconds kGapCheck{1000};

class GapWatch {
  public:
    // Watches the count at `which` (KBIO_GAPS_ERROR_EVENTS or KBIO_GAPS_POWER_BUTTON) from its
    // value now; `consequence` says what the user may have missed.
    GapWatch(int which, std::string consequence);

    // Writes one note for each gap since the last check.
    void check();

  private:
    int which_;
    std::string consequence_;
    uint32_t seen_ = 0;
};

}  // namespace sentrim::tools
