// The sampling worker's two auto-reset signals and the one wait over both. Each setting
// releases at most one wait, and several settings before a wait count as one. When both are set,
// the stop signal wins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sentrim::app {

enum class WaitOutcome {
    kStop,     // the stop signal was set (and is now clear)
    kWake,     // the wake signal was set (and is now clear)
    kTimeout,  // neither was set within the time-out
    kFailed,   // the wait itself failed
};

class WorkerSignals {
  public:
    void setStop();
    void setWake();

    // Waits on the steady clock until either signal is set, for at most `timeout`, and clears
    // the signal it reports.
    WaitOutcome wait(std::chrono::milliseconds timeout);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool wake_ = false;
};

}  // namespace sentrim::app
