// sentrim-exporter: the board's readings for Prometheus over HTTP. /metrics reads the local
// board, /probe?target=HOST:PORT a remote one through its monitoring server. Runs in the
// foreground, logs to standard error and ends cleanly on SIGTERM or SIGINT. Run by itself with
// the one argument kProbeWorkerArgument, it is one of its own probe workers (probe_worker.h).
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "argument_checks.h"
#include "exporter_service.h"
#include "probe_worker.h"
#include "program_arguments.h"

namespace {

// The port in the exporters' range (9100-9999) this exporter listens on by default.
constexpr int kDefaultPort = 9787;
// Times are given in seconds on the command line and turned into milliseconds once it is parsed.
constexpr double kDefaultProbeTimeout = 10;
constexpr double kDefaultMetricsTimeout = 10;
constexpr double kDefaultHeaderTimeout = 10;
// main always passes this or the user's number on, so the default in ProberOptions does not count
// here.
constexpr int kDefaultMaxProbes = 8;

constexpr const char* kDescription =
    "Serves the board's readings to Prometheus: /metrics reads this board (temperatures, fans,\n"
    "rails, disks, alarm limits, firmware version, error events), /probe?target=HOST:PORT a\n"
    "remote board through its monitoring server (sentrimd). The exporter only reads.";

// The 0 and 1 promised here are main's own returns, after a signal and after a failed start; the
// status for a usage error comes from parseCommandLine.
constexpr const char* kFooter =
    "The board is found through $SENTRIM_ROOT (default /run/sentrim). Runs in the foreground and\n"
    "logs to standard error; SIGTERM or SIGINT stops it with exit status 0. Exit status 1 when\n"
    "it cannot listen, 2 for a usage error.";

// Seconds from 0.1 to 300 (nan and infinities refused).
CLI::Validator secondsRange() {
    return sentrim::programs::decimalNumber(0.1, 300.0);
}

// Drops any part of a millisecond: 0.1239 s becomes 123 ms. The options' lower bound of 0.1 s
// keeps the result at 100 ms or more, so no limit turns into zero.
std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace

int main(int argc, char** argv) {
    // Tested ahead of the parser, which has no such option and would refuse it. It counts only as
    // the sole argument, just as spawnWorker passes it, and a worker gets no further than this: it
    // opens no port and blocks no signals.
    if (argc == 2 && std::string_view(argv[1]) == sentrim::exporter::kProbeWorkerArgument) {
        return sentrim::exporter::runProbeWorker(sentrim::exporter::kProbeWorkerChannel);
    }
    CLI::App app{kDescription, "sentrim-exporter"};
    app.footer(kFooter);
    std::string address;
    // The variables get their defaults before the options are added, because capture_default_str()
    // copies the value of that moment into the help text.
    int port = kDefaultPort;
    double probeTimeout = kDefaultProbeTimeout;
    double metricsTimeout = kDefaultMetricsTimeout;
    double headerTimeout = kDefaultHeaderTimeout;
    int maxProbes = kDefaultMaxProbes;
    bool noErrorEvents = false;
    app.add_option("--address", address,
                   "Listen on this IPv4 or IPv6 address (default: every address)");
    // The range is what lets the port be cast to uint16_t below without loss.
    app.add_option("--port", port, "TCP port to listen on (0: any free)")
        ->check(sentrim::programs::wholeNumber(0, 65535))
        ->capture_default_str();
    app.add_option("--probe-timeout", probeTimeout,
                   "Seconds a /probe may take at most (Prometheus's scrape timeout less 0.5 s "
                   "when shorter)")
        ->check(secondsRange())
        ->capture_default_str();
    app.add_option("--metrics-timeout", metricsTimeout,
                   "Seconds a /metrics scrape waits for this board at most before answering "
                   "sentrim_up 0 (Prometheus's scrape timeout less 0.5 s when shorter)")
        ->check(secondsRange())
        ->capture_default_str();
    // At least 1 is needed: with 0 the prober would start no thread, and each probe would sit in
    // the queue until its deadline.
    app.add_option("--max-probes", maxProbes,
                   "Probes run at once at most, each in a process of its own; more wait their "
                   "turn within their timeouts")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_option("--header-timeout", headerTimeout,
                   "Seconds a client may take to send a request's headers")
        ->check(secondsRange())
        ->capture_default_str();
    // The flag is negative and the option it sets is positive, so it is inverted below.
    app.add_flag("--no-error-events", noErrorEvents,
                 "Do not listen for the board's error events (one program on a board may)");
    // A value means that the program is to end now with that status; nullopt means go on.
    if (const std::optional<int> ended = sentrim::programs::parseCommandLine(app, argc, argv)) {
        return *ended;
    }

    // Taken by sigwait below; every thread started from here on inherits them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Has to come before the service and the server are made. A thread with these signals
    // unblocked could take one with its default action, which ends the process at once without
    // running any destructor. The workers do not keep this mask, since spawnWorker gives them an
    // empty one.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sentrim::exporter::ServiceOptions options;
    options.probeTimeout = milliseconds(probeTimeout);
    options.metricsTimeout = milliseconds(metricsTimeout);
    options.errorEvents = !noErrorEvents;
    options.prober.maxRunning = static_cast<size_t>(maxProbes);
    sentrim::exporter::HttpLimits limits;
    limits.headerTime = milliseconds(headerTimeout);
    // Declared before the server, and so destroyed after it: the server's handler holds a
    // reference to the service.
    sentrim::exporter::ExporterService service(options);
    std::string error;
    const auto server = sentrim::exporter::HttpServer::start(
        address, static_cast<uint16_t>(port),
        [&service](const sentrim::exporter::HttpRequest& request,
                   sentrim::exporter::HttpResponder respond) { service.handle(request, respond); },
        error, limits);
    // A null server means that it could not start; `error` then holds the reason for the log.
    if (!server) {
        std::fprintf(stderr, "sentrim-exporter: %s\n", error.c_str());
        return 1;
    }
    // The port is asked of the server and not taken from the option, because with --port 0 the
    // number is only known once it listens.
    std::fprintf(stderr, "sentrim-exporter: listening on %s port %u\n",
                 address.empty() ? "every address" : address.c_str(),
                 static_cast<unsigned>(server->port()));

    int signal = 0;
    // sigwait takes a blocked signal directly, with no handler, so the code after it is ordinary
    // code that may print and clean up. It returns nonzero on an error, and the wait is then
    // repeated.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    std::fprintf(stderr, "sentrim-exporter: stopping on signal %d\n", signal);
    // Returning destroys the server first and then the service.
    return 0;
}
