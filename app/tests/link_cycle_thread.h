// One sampling cycle's worth of a remote board's link, on a thread of its own as the sampling
// worker runs it, for the tests and the bench that stop the link while the network holds the
// cycle up.
#pragma once

#include <cstdint>
#include <future>

#include "remote_board_link.h"

namespace sentrim::app {

inline std::future<void> cycleOnItsThread(RemoteBoardLink& link) {
    return std::async(std::launch::async, [&link] {
        link.beginCycle();
        int32_t state = 0;
        int32_t speed = 0;
        link.thermal(1, &state);
        link.fanSpeed(0, &speed, &state);
        link.endCycle();
    });
}

}  // namespace sentrim::app
