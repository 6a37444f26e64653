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
constexpr std::chrono::milliseconds kShortestTimeout{100};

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

// Seconds to the millisecond, for a log line.
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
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

// The time `request` may take: `limit`, or Prometheus's own less a margin when that is shorter.
std::chrono::milliseconds timeLimit(const HttpRequest& request, std::chrono::milliseconds limit) {
    if (const auto prometheus = scrapeTimeout(request)) {
        return std::min(limit, std::max(*prometheus - kScrapeTimeoutMargin, kShortestTimeout));
    }
    return limit;
}

constexpr size_t kLongestEcho = 120;

// A target as the 400 page echoes it: every byte but letters, digits and . : - _ [ ] as \xNN (a
// line feed, a NUL, markup), at most kLongestEcho bytes of it.
std::string echoedTarget(std::string_view text) {
    std::string shown;
    const bool cut = text.size() > kLongestEcho;
    for (const char c : text.substr(0, kLongestEcho)) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '-' || c == '_' ||
                           c == '[' || c == ']';
        if (!plain) {
            static constexpr char kDigits[] = "0123456789abcdef";
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 0xf];
        } else {
            shown += c;
        }
    }
    if (cut) {
        shown += "...";
    }
    return shown;
}

}  // namespace

ExporterService::ExporterService(ServiceOptions options)
    : options_(options), prober_(options.prober, timer_) {
    if (options_.errorEvents && !events_.subscribe()) {
        std::fprintf(stderr,
                     "sentrim-exporter: not receiving the board's error events yet (the board "
                     "does not answer, or another program listens); trying again at each scrape\n");
    }
}

ExporterService::~ExporterService() {
    localWorker_.reset();  // the reading on its way ends first: it may subscribe again
    events_.unsubscribe();
}

void ExporterService::handle(const HttpRequest& request, const HttpResponder& respond) {
    if (request.method != "GET" && request.method != "HEAD") {
        respond(plain(405, "only GET and HEAD are served\n"));
    } else if (request.path == "/metrics") {
        scrapeLocal(request, respond);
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

void ExporterService::scrapeLocal(const HttpRequest& request, const HttpResponder& respond) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + timeLimit(request, options_.metricsTimeout);
    bool startReading = false;
    {
        std::lock_guard lock(scrapesMutex_);
        const uint64_t id = nextScrape_++;
        LocalScrape& scrape = scrapes_[id];
        scrape.respond = respond;
        scrape.start = start;
        scrape.timer = timer_.at(deadline, [this, id] { scrapeTimedOut(id); });
        startReading = !reading_;
        reading_ = true;
    }
    if (startReading) {
        localWorker_->post([this] { readForWaitingScrapes(); });
    }
}

void ExporterService::readForWaitingScrapes() {
    HttpResponse response;
    try {
        response = metrics();
    } catch (const std::exception& e) {
        response = plain(500, std::string("internal error: ") + e.what());
    }
    std::map<uint64_t, LocalScrape> answered;
    {
        std::lock_guard lock(scrapesMutex_);
        answered.swap(scrapes_);
        reading_ = false;
    }
    for (auto& [id, scrape] : answered) {
        timer_.cancel(scrape.timer);
        scrape.respond(response);
    }
}

void ExporterService::scrapeTimedOut(uint64_t id) {
    LocalScrape scrape;
    {
        std::lock_guard lock(scrapesMutex_);
        const auto found = scrapes_.find(id);
        if (found == scrapes_.end()) {
            return;  // answered meanwhile
        }
        scrape = std::move(found->second);
        scrapes_.erase(found);
    }
    const double seconds = secondsSince(scrape.start);
    if (const auto line =
            log_.admit("the local board did not answer within " + secondsText(seconds) + " s")) {
        std::fprintf(stderr, "sentrim-exporter: %s\n", line->c_str());
    }
    ExpositionPage page;
    addBoardMetrics(page, BoardSnapshot{}, seconds);
    if (options_.errorEvents) {
        events_.addMetrics(page);
    }
    addExporterInfo(page);
    scrape.respond({200, kExpositionContentType, page.text()});
}

void ExporterService::probe(const HttpRequest& request, const HttpResponder& respond) {
    const auto text = request.query.find("target");
    if (text == request.query.end()) {
        respond(plain(400, "the target is missing: /probe?target=HOST:PORT\n"));
        return;
    }
    const std::optional<ProbeTarget> target = parseProbeTarget(text->second);
    if (!target) {
        respond(plain(400, "not a target: '" + echoedTarget(text->second) +
                               "'; give HOST:PORT (a host name, a dotted-quad IPv4 address or an "
                               "IPv6 address in brackets, port 1 to 65535)\n"));
        return;
    }
    const Clock::time_point start = Clock::now();
    prober_.probe(*target, start + timeLimit(request, options_.probeTimeout),
                  [this, respond, target = *target, start](ProbeOutcome outcome) {
                      if (!outcome.failure.empty()) {
                          if (const auto line = log_.admit(
                                  "probe of " + target.host + ":" + std::to_string(target.port) +
                                  " failed after " + secondsText(secondsSince(start)) +
                                  " s: " + outcome.failure)) {
                              std::fprintf(stderr, "sentrim-exporter: %s\n", line->c_str());
                          }
                      }
                      respond({200, kExpositionContentType, std::move(outcome.page)});
                  });
}

}  // namespace sentrim::exporter
