// What sentrim-exporter answers: /metrics (the local board, its error events and the exporter
// itself), /probe?target=HOST:PORT (a remote board through its monitoring server) and a small
// page at / that links both. Failures are logged to standard error. The local board is read on a
// long-lived worker thread of its own, so that a board that does not answer holds up nothing but
// /metrics; probes are answered from the prober's threads.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "error_event_counts.h"
#include "http_server.h"
#include "remote_prober.h"
#include "serial_worker.h"

namespace sentrim::exporter {

struct ServiceOptions {
    // The longest a probe may take; Prometheus's scrape timeout (its header, less half a
    // second) when that is shorter.
    std::chrono::milliseconds probeTimeout{10000};
    // Whether /metrics subscribes to the local board's error events.
    bool errorEvents = true;
};

class ExporterService {
  public:
    explicit ExporterService(ServiceOptions options);
    // Ends the error-event subscription.
    ~ExporterService();

    // Answers `request` through `respond`, once: before returning, or later from another
    // thread for /metrics and for a probe that was started.
    void handle(const HttpRequest& request, const HttpResponder& respond);

    // The /metrics page, read on the calling thread; concurrent calls take turns.
    HttpResponse metrics();

  private:
    void probe(const HttpRequest& request, const HttpResponder& respond);

    ServiceOptions options_;
    ErrorEventCounts events_;
    std::mutex localReadings_;  // local scrapes take turns
    RemoteProber prober_;
    // Local scrapes are read on it: long-lived, as the libraries' first requests on a new thread
    // cost several times what later ones do. Ended first, before the subscription.
    std::optional<SerialWorker> localWorker_{std::in_place};
};

}  // namespace sentrim::exporter
