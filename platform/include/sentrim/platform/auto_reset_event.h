// An event that stays set until one waiter takes it; setting a set event changes nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sentrim::platform {

class AutoResetEvent {
  public:
    explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}

    void set();
    void reset();

    // Waits until the event is set and clears it. False when the timeout passed first.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

}  // namespace sentrim::platform
