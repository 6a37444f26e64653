// Probes of remote boards: each opens a session with the board's monitoring server, reads the
// board and closes the session. A process has one session at a time, so the probes take turns
// on one worker thread; the caller is told the outcome when the probe ends or at its deadline,
// whichever comes first, and a probe given up on is cut short (its session shut down, so the
// calls waiting in it fail at once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "board_snapshot.h"
#include "probe_target.h"
#include "serial_worker.h"

namespace sentrim::exporter {

struct ProbeOutcome {
    // Empty when the board was read (see snapshot.reached), else why not.
    std::string failure;
    BoardSnapshot snapshot;
};

class RemoteProber {
  public:
    using Clock = std::chrono::steady_clock;
    using Done = std::function<void(ProbeOutcome)>;

    RemoteProber();
    // Gives up on the probes not done yet (they are told "stopped"), then ends the threads.
    ~RemoteProber();
    RemoteProber(const RemoteProber&) = delete;
    RemoteProber& operator=(const RemoteProber&) = delete;

    // Reads the board at `target` and returns at once. `done` is called exactly once, on one of
    // the prober's threads: with the outcome, or at `deadline` with an unreached board and the
    // failure "timed out" when the probe is not done by then.
    void probe(const ProbeTarget& target, Clock::time_point deadline, Done done);

  private:
    struct Job;
    static void run(Job& job);
    // Gives up on the probes whose deadlines pass, until the prober stops.
    void watchDeadlines();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::multimap<Clock::time_point, std::weak_ptr<Job>> deadlines_;
    // Probes given up on end quickly (their sessions shut down), so the worker's end is bounded
    // by the probe it runs.
    SerialWorker worker_;
    std::thread watcher_;
};

}  // namespace sentrim::exporter
