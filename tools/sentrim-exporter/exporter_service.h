// What sentrim-exporter answers: /metrics (the local board, its error events and the exporter
// itself), /probe?target=HOST:PORT (a remote board through its monitoring server) and a small
// page at / that links both. Failures are logged to standard error.
#pragma once

#include <chrono>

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

    HttpResponse handle(const HttpRequest& request);

  private:
    HttpResponse metrics();
    HttpResponse probe(const HttpRequest& request);

    ServiceOptions options_;
    ErrorEventCounts events_;
    SerialWorker localWorker_;  // local scrapes take turns on it
    RemoteProber prober_;
};

}  // namespace sentrim::exporter
