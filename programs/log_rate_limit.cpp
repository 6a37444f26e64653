/*
 * Counts lines in fixed windows, each opened by the first call after the last one ran out, with
 * all state under one mutex.
 */
#include "log_rate_limit.h"

namespace sentrim::programs {

std::optional<std::string> LogRateLimit::admit(const std::string& line, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!started_ || now - windowStart_ >= window_) {
        started_ = true;
        windowStart_ = now;
        // leftOut_ stays, so the first line of the new window can report it.
        written_ = 0;
    }
    if (written_ >= linesPerWindow_) {
        ++leftOut_;
        return std::nullopt;
    }
    ++written_;
    if (leftOut_ == 0) {
        return line;
    }
    std::string text = "(" + std::to_string(leftOut_) + " similar line" +
                       (leftOut_ == 1 ? "" : "s") + " left out) " + line;
    leftOut_ = 0;
    return text;
}

}  // namespace sentrim::programs
