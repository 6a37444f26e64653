// A bound on how fast a program writes log lines that outside clients cause (failed requests,
// refused connections), so that a flood of them cannot fill the log: at most a set number of
// lines per window of time; the lines over it are left out and counted, and the next line
// written says how many were. Safe to use from several threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace sentrim::programs {

class LogRateLimit {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LogRateLimit(size_t linesPerWindow = 20,
                          Clock::duration window = std::chrono::seconds(10))
        : linesPerWindow_(linesPerWindow), window_(window) {}

    // The text to write for `line` at `now` (the line itself, after a note of the lines left out
    // before it, if any), or nothing when the line is to be left out.
    std::optional<std::string> admit(const std::string& line, Clock::time_point now = Clock::now());

  private:
    const size_t linesPerWindow_;
    const Clock::duration window_;
    std::mutex mutex_;
    Clock::time_point windowStart_{};
    size_t written_ = 0;
    uint64_t leftOut_ = 0;
    bool started_ = false;
};

}  // namespace sentrim::programs
