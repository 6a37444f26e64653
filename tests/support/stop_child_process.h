// Ending a child process that a test started.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace sentrim::testing {

// Sends SIGTERM to `pid` and reaps it; when it has not ended within `grace`, SIGKILL follows.
// True when it ended by itself within the grace time with exit status 0.
bool stopChildProcess(pid_t pid, std::chrono::milliseconds grace);

}  // namespace sentrim::testing
