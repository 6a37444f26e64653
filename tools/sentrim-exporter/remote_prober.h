// Probes of remote boards. A process holds one session at a time, so each probe runs in a probe
// worker process (probe_worker.h): probes of different boards run at once, each within its own
// deadline, at most a set number at a time (the others wait their turn, deadline included). The
// caller is told the outcome when the probe ends or at its deadline, whichever comes first; a
// worker whose probe is given up on is ended, so a board that never answers, or an address whose
// connect never completes, holds up nothing but its own probe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deadline_timer.h"
#include "probe_target.h"
#include "probe_worker_protocol.h"

namespace sentrim::exporter {

struct ProberOptions {
    // sentrim-exporter itself, which the workers run.
    std::string workerProgram = "/proc/self/exe";
    // Probes running at once at most.
    size_t maxRunning = 8;
};

class RemoteProber {
  public:
    using Clock = std::chrono::steady_clock;
    using Done = std::function<void(ProbeOutcome)>;

    // Answers at their deadlines through `timer`, which must outlive the prober.
    RemoteProber(ProberOptions options, DeadlineTimer& timer);
    // Gives up on the probes not done yet (they are told "stopped"), ends the workers and the
    // threads.
    ~RemoteProber();
    RemoteProber(const RemoteProber&) = delete;
    RemoteProber& operator=(const RemoteProber&) = delete;

    // Reads the board at `target` and returns at once. `done` is called exactly once, on one of
    // the prober's threads: with the outcome, or at `deadline` with an unreached board and the
    // failure "timed out" when the probe is not done by then.
    void probe(const ProbeTarget& target, Clock::time_point deadline, Done done);

  private:
    struct Job;
    // One of the threads that take probes from the queue, each with a worker process of its
    // own; they are started as probes need them, up to maxRunning.
    void serve();

    const ProberOptions options_;
    DeadlineTimer& timer_;
    int stopFd_ = -1;  // an eventfd, readable once the prober stops: workers' waits end
    std::mutex mutex_;
    std::condition_variable queued_;
    bool stopping_ = false;
    size_t idle_ = 0;  // threads waiting for a probe
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::thread> threads_;
};

}  // namespace sentrim::exporter
