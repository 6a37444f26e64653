/*
 * A flag that releases one wait() for each time it is found set: the wait clears it under the
 * mutex, so repeated set() calls before a wait count once.
 */
#include "sentrim/platform/auto_reset_event.h"

namespace sentrim::platform {

void AutoResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // One waiter is enough, since it clears the flag.
    changed_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return set_; })) {
        return false;
    }
    set_ = false;
    return true;
}

void AutoResetEvent::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
    set_ = false;
}

}  // namespace sentrim::platform
