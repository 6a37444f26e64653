/*
 * Ends and reaps children by polling waitpid every 2 ms until a deadline; stopChildProcess sends
 * SIGTERM and leaves the waiting, and the SIGKILL if needed, to waitForChildExit.
 */
#include "stop_child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

namespace sentrim::testing {

std::optional<int> waitForChildExit(pid_t pid, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

bool stopChildProcess(pid_t pid, std::chrono::milliseconds grace) {
    ::kill(pid, SIGTERM);
    const std::optional<int> status = waitForChildExit(pid, grace);
    // A child ended by a signal, SIGTERM included, fails WIFEXITED, so the answer is false.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace sentrim::testing
