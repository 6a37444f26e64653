/*
 * Keeps two flags under one mutex and wakes the waiter through one condition variable.
 */
#include "worker_signals.h"

#include <system_error>

namespace sentrim::app {

void WorkerSignals::setStop() {
    {
        // Setting the flag under the lock keeps it from slipping in between the waiter's check and
        // its sleep, where the notification would be lost.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
}

void WorkerSignals::setWake() {
    {
        std::lock_guard lock(mutex_);
        wake_ = true;
    }
    changed_.notify_all();
}

WaitOutcome WorkerSignals::wait(std::chrono::milliseconds timeout) {
    try {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [this] { return stop_ || wake_; });
        // Stop is tested first; a wake set as well stays set for the next wait.
        if (stop_) {
            stop_ = false;
            return WaitOutcome::kStop;
        }
        if (wake_) {
            wake_ = false;
            return WaitOutcome::kWake;
        }
        return WaitOutcome::kTimeout;
    } catch (const std::system_error&) {
        return WaitOutcome::kFailed;
    }
}

}  // namespace sentrim::app
