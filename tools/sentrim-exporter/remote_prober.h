// Probes of remote boards: each opens a session with the board's monitoring server, reads the
// board and closes the session. A process has one session at a time, so the probes take turns
// on one worker thread; a caller waits for its probe at most until its deadline, and a probe
// given up on is cut short (its session shut down, so the calls waiting in it fail at once).
#pragma once

#include <chrono>
#include <memory>
#include <string>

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
    // Reads the board at `target`; a probe not done by `deadline` is given up on and answers
    // with an unreached board and the failure "timed out".
    ProbeOutcome probe(const ProbeTarget& target, std::chrono::steady_clock::time_point deadline);

  private:
    struct Job;
    static void run(Job& job);

    // Probes given up on end quickly (their sessions shut down), so the worker's end is bounded
    // by the probe it runs.
    SerialWorker worker_;
};

}  // namespace sentrim::exporter
