// Probes of remote boards: each opens a session with the board's monitoring server, reads the
// board and closes the session. A process has one session at a time, so the probes take turns
// on one worker thread; a caller waits for its probe at most until its deadline, and a probe
// given up on is cut short (its session shut down, so the calls waiting in it fail at once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "board_snapshot.h"
#include "probe_target.h"

namespace sentrim::exporter {

struct ProbeOutcome {
    // Empty when the board was read (see snapshot.reached), else why not.
    std::string failure;
    BoardSnapshot snapshot;
};

class RemoteProber {
  public:
    RemoteProber();
    // Gives up on the probe under way and waits for the worker to end.
    ~RemoteProber();
    RemoteProber(const RemoteProber&) = delete;
    RemoteProber& operator=(const RemoteProber&) = delete;

    // Reads the board at `target`; a probe not done by `deadline` is given up on and answers
    // with an unreached board and the failure "timed out".
    ProbeOutcome probe(const ProbeTarget& target, std::chrono::steady_clock::time_point deadline);

  private:
    struct Job;
    void work();
    void run(Job& job);

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::shared_ptr<Job> current_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace sentrim::exporter
