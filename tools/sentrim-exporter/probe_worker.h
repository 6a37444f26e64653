// A probe worker: the process that reads remote boards for the exporter, one at a time. A
// process can hold one session at a time, so the exporter runs several workers to probe several
// boards at once, and ends a worker whose probe overruns its deadline (a connect that never
// completes, a server that never answers) instead of waiting for it.
#pragma once

namespace sentrim::exporter {

// The command-line argument that makes sentrim-exporter a probe worker.
inline constexpr const char* kProbeWorkerArgument = "--probe-worker";
// The descriptor a worker is given its channel on.
inline constexpr int kProbeWorkerChannel = 3;

// Answers the requests that come on `channel` (probe_worker_protocol.h) until it is closed;
// returns the process's exit status.
int runProbeWorker(int channel);

}  // namespace sentrim::exporter
