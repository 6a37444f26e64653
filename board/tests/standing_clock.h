// A source clock for tests that stands still, so that only what the test does moves the board.
#pragma once

#include <chrono>

namespace sentrim::board {

inline std::chrono::system_clock::time_point standingStill() {
    return std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}};
}

}  // namespace sentrim::board
