// Waiting for and ending a child process that a test started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace sentrim::testing {

// Waits up to `grace` for `pid` to end and reaps it: its wait status, or nullopt when it had to
// be killed (SIGKILL) after the grace time.
std::optional<int> waitForChildExit(pid_t pid, std::chrono::milliseconds grace);

// Sends SIGTERM to `pid` and reaps it; when it has not ended within `grace`, SIGKILL follows.
// True when it ended by itself within the grace time with exit status 0.
bool stopChildProcess(pid_t pid, std::chrono::milliseconds grace);

}  // namespace sentrim::testing
