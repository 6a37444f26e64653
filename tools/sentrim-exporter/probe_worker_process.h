// The exporter's handle on one probe worker process (probe_worker.h): started when first
// needed, given one probe at a time, and ended (killed) when its probe overruns the deadline,
// the exporter stops or the worker misbehaves, so that nothing the worker waits for can hold the
// exporter. The next probe starts a new one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "probe_target.h"
#include "probe_worker_protocol.h"

namespace sentrim::exporter {

class ProbeWorkerProcess {
  public:
    using Clock = std::chrono::steady_clock;

    // `program` is sentrim-exporter itself (run with kProbeWorkerArgument).
    explicit ProbeWorkerProcess(std::string program) : program_(std::move(program)) {}
    // Ends the worker.
    ~ProbeWorkerProcess();
    ProbeWorkerProcess(const ProbeWorkerProcess&) = delete;
    ProbeWorkerProcess& operator=(const ProbeWorkerProcess&) = delete;

    enum class Result {
        kAnswered,  // `outcome` holds the worker's answer
        kTimedOut,  // the deadline came first
        kStopped,   // `stop` became readable first
        kFailed,    // the worker could not be started or broke off; `failure` says why
    };

    // Probes `target` through the worker (started first when none runs), waiting until its
    // answer, `deadline`, or `stop` (a descriptor that becomes readable) comes; the worker is
    // ended for anything but an answer.
    Result probe(const ProbeTarget& target, Clock::time_point deadline, int stop,
                 ProbeOutcome& outcome, std::string& failure);

    pid_t pid() const { return pid_; }

  private:
    bool start(std::string& failure);
    void end();

    std::string program_;
    pid_t pid_ = -1;
    int channel_ = -1;
};

}  // namespace sentrim::exporter
