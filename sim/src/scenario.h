// How the simulated board behaves over time.
#pragma once

namespace sentrim::sim {

enum class Scenario {
    kSteady,  // the fixed, documented board; time changes nothing
    kDemo,    // a living board: a simulated load warms the processor, fans follow, rails ripple,
              // disk temperatures drift
};

}  // namespace sentrim::sim
