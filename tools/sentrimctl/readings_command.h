// sentrimctl's default command: every reading of the board, once or every few seconds.
#pragma once

#include <optional>

namespace sentrim::tools {

struct ReadingsOptions {
    std::optional<double> watchSeconds;  // read again this often until interrupted
    bool json = false;
};

// The shortest and longest interval of a watch, and the one `--watch` alone means.
inline constexpr double kShortestWatchSeconds = 0.1;
inline constexpr double kLongestWatchSeconds = 86400.0;
inline constexpr double kDefaultWatchSeconds = 1.0;

// Prints the readings; the exit status: 0 when the board was read, 1 when its driver cannot be
// reached at start.
int runReadings(const ReadingsOptions& options);

}  // namespace sentrim::tools
