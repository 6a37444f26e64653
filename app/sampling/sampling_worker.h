// The sampling worker thread: runs one cycle at once, then one each time the wake signal is set
// or the sampling interval passes without a signal, until the stop signal is set. A stop is
// noticed only between cycles; a cycle that has begun runs to its end.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sampling_settings.h"
#include "worker_signals.h"

namespace sentrim::app {

class SamplingWorker {
  public:
    // How the worker waits between cycles; by default WorkerSignals::wait. Tests replace it to
    // see the interval each wait was given.
    using Wait = std::function<WaitOutcome(WorkerSignals&, std::chrono::milliseconds)>;

    // The exit code after a stop; a failed wait ends the worker with kFailedWaitExitCode.
    static constexpr int kStoppedExitCode = 1;
    static constexpr int kFailedWaitExitCode = 0;

    // `cycle` runs on the worker thread; `onEnded` runs on it last, after finished() has become
    // true. The signals and settings must outlive the worker.
    SamplingWorker(WorkerSignals& workerSignals, const SamplingSettings& settings,
                   std::function<void()> cycle, std::function<void()> onEnded = {}, Wait wait = {});
    // Sets the stop signal and joins the thread if it still runs.
    ~SamplingWorker();
    SamplingWorker(const SamplingWorker&) = delete;
    SamplingWorker& operator=(const SamplingWorker&) = delete;

    // Starts the thread; once only.
    void start();
    bool started() const { return thread_.joinable() || finished_.load(); }
    bool finished() const { return finished_.load(); }
    // Valid once finished() is true.
    int exitCode() const { return exitCode_.load(); }
    // Waits for the thread to end, if it was started and not joined yet. Call only once the
    // stop signal is set (or the thread has finished), and never from the worker itself.
    void join();

  private:
    void loop();

    WorkerSignals& signals_;
    const SamplingSettings& settings_;
    std::function<void()> cycle_;
    std::function<void()> onEnded_;
    Wait wait_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<int> exitCode_{0};
};

}  // namespace sentrim::app
