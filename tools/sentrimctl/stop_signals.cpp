/*
 * Blocks the three ending signals in the calling thread and collects them later, with or without a
 * time limit.
 */
#include "stop_signals.h"

#include <cerrno>
#include <ctime>

namespace sentrim::tools {

StopSignals::StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

void StopSignals::wait() const {
    int signal = 0;
    sigwait(&signals_, &signal);
}

bool StopSignals::waitFor(std::chrono::milliseconds timeout) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // 1500 ms becomes 1 s and 500 * 1000000 ns.
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>((timeout - seconds).count() * 1000000)};
    for (;;) {
        if (sigtimedwait(&signals_, nullptr, &wait) >= 0) {
            return true;
        }
        // Another signal's handler interrupted the wait, which starts again with the full timeout.
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace sentrim::tools
