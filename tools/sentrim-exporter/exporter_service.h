// What sentrim-exporter answers: /metrics (the local board, its error events and the exporter
// itself), /probe?target=HOST:PORT (a remote board through its monitoring server) and a small
// page at / that links both. Failures are logged to standard error. /metrics is answered on the
// calling thread; a probe answers later, from the prober's threads.
#pragma once

#include <chrono>
#include <mutex>

#include "error_event_counts.h"
#include "http_server.h"
#include "remote_prober.h"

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

    // Answers `request` through `respond`, once: before returning, except for a probe that
    // was started.
    void handle(const HttpRequest& request, const HttpResponder& respond);

  private:
    HttpResponse metrics();
    void probe(const HttpRequest& request, const HttpResponder& respond);

    ServiceOptions options_;
    ErrorEventCounts events_;
    std::mutex localReadings_;  // local scrapes take turns
    RemoteProber prober_;
};

}  // namespace sentrim::exporter
