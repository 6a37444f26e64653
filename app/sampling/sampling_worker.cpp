/*
 * Alternates one wait with one call of the cycle function on a thread of its own, until the wait
 * reports a stop or a failure.
 */
#include "sampling_worker.h"

#include <utility>

namespace sentrim::app {

SamplingWorker::SamplingWorker(WorkerSignals& workerSignals, const SamplingSettings& settings,
                               std::function<void()> cycle, std::function<void()> onEnded,
                               Wait wait)
    : signals_(workerSignals),
      settings_(settings),
      cycle_(std::move(cycle)),
      onEnded_(std::move(onEnded)),
      wait_(std::move(wait)) {
    // Calling an empty std::function throws, so an omitted wait is replaced before the thread can
    // start.
    if (!wait_) {
        wait_ = [](WorkerSignals& workerSignals, std::chrono::milliseconds timeout) {
            return workerSignals.wait(timeout);
        };
    }
}

SamplingWorker::~SamplingWorker() {
    if (thread_.joinable()) {
        signals_.setStop();
        thread_.join();
    }
}

void SamplingWorker::start() {
    // Assigning over a joinable std::thread would terminate the program, so a second call does
    // nothing.
    if (started()) {
        return;
    }
    thread_ = std::thread([this] { loop(); });
}

void SamplingWorker::join() {
    // A thread cannot join itself, so a call from the worker returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void SamplingWorker::loop() {
    signals_.setWake();  // the first cycle runs at once
    int exitCode = kFailedWaitExitCode;
    for (;;) {
        const std::chrono::milliseconds interval(settings_.intervalMs.load());
        const WaitOutcome outcome = wait_(signals_, interval);
        if (outcome == WaitOutcome::kStop) {
            exitCode = kStoppedExitCode;
            break;
        }
        if (outcome == WaitOutcome::kFailed) {
            break;
        }
        cycle_();
    }
    // The exit code is stored before finished_, so whoever sees finished() true reads the final
    // code.
    exitCode_.store(exitCode);
    finished_.store(true);
    if (onEnded_) {
        onEnded_();
    }
}

}  // namespace sentrim::app
