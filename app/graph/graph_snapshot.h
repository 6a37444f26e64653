// What one paint of the temperature history graph shows: the six histories, taken together
// under the panel's lock so that every curve shows the same samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sentrim::app {

// The curves in drawing order: processor, main board, disks 0 to 3.
inline constexpr int kGraphCurves = 6;
// The most samples a history holds; the plot is one pixel per sample.
inline constexpr int kHistoryLength = 231;

struct GraphSnapshot {
    // Each history holds `sampleCount` samples, oldest first, in degrees Celsius.
    std::array<std::vector<int8_t>, kGraphCurves> histories;
    int sampleCount = 0;  // 0 to kHistoryLength
    int gridPhase = 0;    // 0 to 9: how far the vertical grid has scrolled to the left
};

}  // namespace sentrim::app
