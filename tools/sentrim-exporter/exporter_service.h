// What sentrim-exporter answers: /metrics (the local board, its error events and the exporter
// itself), /probe?target=HOST:PORT (a remote board through its monitoring server) and a small
// page at / that links both. Failures are logged to standard error, at a bounded rate. The local
// board is read on a long-lived worker thread of its own, one reading at a time: a scrape that
// comes while the board is being read is answered with that reading, and a scrape is answered at
// its deadline with sentrim_up 0 when the board has not answered by then, so a board that does not
// answer holds up nothing but /metrics, and that only up to its timeout. Probes are answered from
// the prober's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "deadline_timer.h"
#include "error_event_counts.h"
#include "http_server.h"
#include "log_rate_limit.h"
#include "remote_prober.h"
#include "serial_worker.h"

namespace sentrim::exporter {

struct ServiceOptions {
    // The longest a probe, and a scrape of the local board, may take; Prometheus's scrape
    // timeout (its header, less half a second) when that is shorter.
    std::chrono::milliseconds probeTimeout{10000};
    std::chrono::milliseconds metricsTimeout{10000};
    // Whether /metrics subscribes to the local board's error events.
    bool errorEvents = true;
    ProberOptions prober;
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
    struct LocalScrape {
        HttpResponder respond;
        DeadlineTimer::Clock::time_point start;
        DeadlineTimer::Id timer = 0;
    };

    void scrapeLocal(const HttpRequest& request, const HttpResponder& respond);
    // Reads the local board and answers every scrape waiting for it.
    void readForWaitingScrapes();
    // Answers the scrape `id`, at its deadline, with a board not reached.
    void scrapeTimedOut(uint64_t id);
    void probe(const HttpRequest& request, const HttpResponder& respond);

    ServiceOptions options_;
    ErrorEventCounts events_;
    std::mutex localReadings_;  // local scrapes take turns
    programs::LogRateLimit log_;
    std::mutex scrapesMutex_;  // guards what follows
    bool reading_ = false;     // a reading of the local board is on its way
    uint64_t nextScrape_ = 1;
    std::map<uint64_t, LocalScrape> scrapes_;  // waiting for that reading
    // After the scrapes it answers at their deadlines, before the prober, which answers
    // through it: each ends before what it uses.
    DeadlineTimer timer_;
    RemoteProber prober_;
    // Local scrapes are read on it: long-lived, as the libraries' first requests on a new thread
    // cost several times what later ones do. Ended first, before the subscription.
    std::optional<SerialWorker> localWorker_{std::in_place};
};

}  // namespace sentrim::exporter
