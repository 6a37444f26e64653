#include "exporter_service.h"

#include <cstdio>
#include <cstdlib>

#include "board_metrics.h"

#ifndef SENTRIM_VERSION
#define SENTRIM_VERSION "unknown"
#endif

namespace sentrim::exporter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kScrapeTimeoutMargin{500};

constexpr const char* kIndexPage =
    "<html><head><title>Sentrim exporter</title></head><body>\n"
    "<h1>Sentrim exporter</h1>\n"
    "<p><a href=\"/metrics\">Metrics</a> of this board.</p>\n"
    "<p>A remote board through its monitoring server: "
    "<a href=\"/probe?target=127.0.0.1:7077\">/probe?target=HOST:PORT</a></p>\n"
    "</body></html>\n";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

HttpResponse plain(unsigned status, std::string body) {
    return {status, "text/plain; charset=utf-8", std::move(body)};
}

void addExporterInfo(ExpositionPage& page) {
    page.family("sentrim_exporter_build_info", MetricType::kGauge,
                "The exporter's version, as a label; always 1.");
    page.sample("sentrim_exporter_build_info", {{"version", SENTRIM_VERSION}}, 1);
}

// Prometheus's scrape timeout in seconds, from its request header.
std::optional<std::chrono::milliseconds> scrapeTimeout(const HttpRequest& request) {
    const auto header = request.headers.find("x-prometheus-scrape-timeout-seconds");
    if (header == request.headers.end()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double seconds = std::strtod(header->second.c_str(), &end);
    if (end == header->second.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace

ExporterService::ExporterService(ServiceOptions options) : options_(options) {
    if (options_.errorEvents && !events_.subscribe()) {
        std::fprintf(stderr,
                     "sentrim-exporter: not receiving the board's error events yet (the board "
                     "does not answer, or another program listens); trying again at each scrape\n");
    }
}

ExporterService::~ExporterService() {
    localWorker_.reset();  // the scrapes still queued run first: they may subscribe again
    events_.unsubscribe();
}

void ExporterService::handle(const HttpRequest& request, const HttpResponder& respond) {
    if (request.method != "GET" && request.method != "HEAD") {
        respond(plain(405, "only GET and HEAD are served\n"));
    } else if (request.path == "/metrics") {
        localWorker_->post([this, respond] {
            try {
                respond(metrics());
            } catch (const std::exception& e) {
                respond(plain(500, std::string("internal error: ") + e.what()));
            }
        });
    } else if (request.path == "/probe") {
        probe(request, respond);
    } else if (request.path == "/") {
        respond({200, "text/html; charset=utf-8", kIndexPage});
    } else {
        respond(plain(404, "not found; the pages are /metrics and /probe?target=HOST:PORT\n"));
    }
}

HttpResponse ExporterService::metrics() {
    ExpositionPage page;
    {
        std::lock_guard lock(localReadings_);
        const Clock::time_point start = Clock::now();
        const BoardSnapshot snapshot = readLocalBoard();
        const double seconds = secondsSince(start);
        if (options_.errorEvents && snapshot.reached) {
            events_.subscribe();
        }
        addBoardMetrics(page, snapshot, seconds);
        if (options_.errorEvents) {
            events_.addMetrics(page);
        }
    }
    addExporterInfo(page);
    return {200, kExpositionContentType, page.text()};
}

void ExporterService::probe(const HttpRequest& request, const HttpResponder& respond) {
    const auto text = request.query.find("target");
    if (text == request.query.end()) {
        respond(plain(400, "the target is missing: /probe?target=HOST:PORT\n"));
        return;
    }
    const std::optional<ProbeTarget> target = parseProbeTarget(text->second);
    if (!target) {
        respond(plain(400, "not a target: '" + text->second +
                               "'; give HOST:PORT (an IPv4 address or a host name, port 1 to "
                               "65535)\n"));
        return;
    }
    std::chrono::milliseconds timeout = options_.probeTimeout;
    if (const auto prometheus = scrapeTimeout(request)) {
        timeout = std::min(
            timeout, std::max(*prometheus - kScrapeTimeoutMargin, std::chrono::milliseconds(100)));
    }
    const Clock::time_point start = Clock::now();
    prober_.probe(
        *target, start + timeout, [respond, target = *target, start](ProbeOutcome outcome) {
            const double seconds = secondsSince(start);
            if (!outcome.failure.empty()) {
                std::fprintf(stderr, "sentrim-exporter: probe of %s:%d failed after %.3f s: %s\n",
                             target.host.c_str(), target.port, seconds, outcome.failure.c_str());
            }
            ExpositionPage page;
            addBoardMetrics(page, outcome.snapshot, seconds);
            respond({200, kExpositionContentType, page.text()});
        });
}

}  // namespace sentrim::exporter
