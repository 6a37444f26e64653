// sentrimd: serves the local board to remote sessions over TCP, to many clients at once (or, on
// request, one at a time through the library's own server). It runs in the foreground, logs
// to standard error and ends cleanly on SIGTERM or SIGINT; under systemd it reports readiness.
// The protocol has no login, so it accepts only peers from the networks it is told (loopback
// alone by default), can refuse every write, and closes a connection that stays silent too long.
#include <systemd/sd-daemon.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "argument_checks.h"
#include "board_failure_text.h"
#include "concurrent_server.h"
#include "kbio_api.h"
#include "log_rate_limit.h"
#include "monitoring_server.h"
#include "program_arguments.h"
#include "sentrim/platform/root.h"
#include "server_log_lines.h"
#include "strict_config_file.h"

namespace {

constexpr int kDefaultPort = 7077;
constexpr int kDefaultIdleSeconds = 300;
constexpr int kDefaultMaxClients = 64;

constexpr const char* kDescription =
    "Serves the local board's readings, thresholds, settings, error log and error events to\n"
    "remote sessions over TCP, to many clients at once. The protocol has no login: allow only the\n"
    "networks that may read and change the board (--allow), and use --read-only where clients\n"
    "need no changes.";

constexpr const char* kFooter =
    "The board is found through $SENTRIM_ROOT (default /run/sentrim). Runs in the foreground and\n"
    "logs to standard error; SIGTERM or SIGINT stops it with exit status 0. Exit status 1 when\n"
    "the server cannot start (port in use, board unreachable), 2 for a usage error.";

// Why the board cannot be served, or nothing when it can: its driver answers and its parameter
// store, which the server reads at its start, can be read.
std::optional<std::string> boardProblem() {
    uint32_t version[2] = {0, 0};
    errno = 0;
    if (KBIO_GetVersion(version) != 1) {
        return sentrim::programs::boardFailureText(errno, sentrim::platform::rootDirectory(),
                                                   sentrim::platform::devicePath("KBIODD"));
    }
    BiosParameterRecord record{};
    errno = 0;
    if (KBIO_GetBiosParameter(&record) != 1) {
        return std::string(
                   "the board answers, but its firmware's parameter store cannot be "
                   "read (") +
               std::strerror(errno) + "); the server needs it for the thresholds and settings";
    }
    return std::nullopt;
}

// Why listening on `port` failed with `error`.
std::string listenProblem(int port, int error) {
    const std::string where = "port " + std::to_string(port);
    switch (error) {
        case EADDRINUSE:
            return where +
                   " is in use by another program (another sentrimd?). Stop it, or "
                   "choose another port with --port";
        case EACCES:
            return where +
                   " needs the CAP_NET_BIND_SERVICE capability (a port below 1024). "
                   "Choose a port from 1024 up, or grant the capability";
        default:
            return "cannot listen on " + where + ": " + std::strerror(error);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{kDescription, "sentrimd"};
    app.footer(kFooter);
    app.set_config("--config", "",
                   "Read options from FILE: one 'key = value' a line, the keys the options "
                   "without their dashes (port = 7077, allow = [\"127.0.0.0/8\"], read-only = "
                   "true); the command line wins")
        ->type_name("FILE");

    int port = kDefaultPort;
    std::vector<std::string> allow;
    bool readOnly = false;
    int idleSeconds = kDefaultIdleSeconds;
    int maxClients = kDefaultMaxClients;
    bool oneAtATime = false;
    app.add_option("--port", port, "TCP port to listen on, on every IPv4 address (0: any free)")
        ->check(sentrim::programs::wholeNumber(0, 65535))
        ->capture_default_str();
    app.add_option("--allow", allow,
                   "Accept clients from this IPv4 network (a.b.c.d/n or a.b.c.d), repeatable; "
                   "default 127.0.0.0/8 only")
        ->take_all();
    app.add_flag("--read-only", readOnly, "Refuse every write: thresholds, watchdog, parameters");
    app.add_option("--idle-timeout", idleSeconds,
                   "Close a connection without a request for this many seconds, unless it waits "
                   "for error events (0: never)")
        ->check(sentrim::programs::wholeNumber(0, 86400))
        ->capture_default_str();
    app.add_option("--max-clients", maxClients,
                   "Serve at most this many connections at once; one more is closed at once")
        ->check(sentrim::programs::wholeNumber(1, 4096))
        ->capture_default_str();
    app.add_flag("--one-at-a-time", oneAtATime,
                 "Serve one connection at a time, the others waiting in turn (the library's own "
                 "server; --max-clients does not apply)");
    // The file may hold the options above, each once, and nothing else.
    std::set<std::string> keys;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            if (name != "help" && name != "config") {
                keys.insert(name);
            }
        }
    }
    app.config_formatter(std::make_shared<sentrim::tools::StrictConfigFile>(std::move(keys)));
    app.allow_config_extras(CLI::config_extras_mode::error);
    if (const std::optional<int> ended = sentrim::programs::parseCommandLine(app, argc, argv)) {
        return *ended;
    }

    sentrim::snt::ServerOptions options;
    if (allow.empty()) {
        allow.push_back("127.0.0.0/8");
    }
    for (const std::string& text : allow) {
        const auto network = sentrim::snt::parsePeerNetwork(text);
        if (!network) {
            return sentrim::programs::reportUsageError(app,
                                                       "--allow: not an IPv4 network: " + text);
        }
        options.allowedPeers.push_back(*network);
    }
    options.readOnly = readOnly;
    options.idleLimit = std::chrono::seconds(idleSeconds);
    // Refused peers are the one kind of line anyone who reaches the port can cause, as fast as
    // they can connect: those lines are bounded in rate.
    auto refusals = std::make_shared<sentrim::programs::LogRateLimit>();
    options.log = [refusals](sentrim::snt::ServerEvent event, const sockaddr_in* peer,
                             std::string_view detail) {
        std::string line = sentrim::tools::serverLogLine(event, peer, detail);
        if (event == sentrim::snt::ServerEvent::Refused) {
            std::optional<std::string> admitted = refusals->admit(line);
            if (!admitted) {
                return;
            }
            line = std::move(*admitted);
        }
        sentrim::tools::writeLogLine(line);
    };

    // The signals that stop the server are taken by sigwait below; every thread the server
    // starts inherits them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The board is looked at first, so that a failed start names its real cause.
    if (const std::optional<std::string> problem = boardProblem()) {
        sentrim::tools::writeLogLine("cannot start the server: " + *problem);
        return 1;
    }
    // Either server: the library's, one connection at a time, or sentrimd's own.
    sockaddr_in address{};
    int listening = -1;
    sentrim::tools::ConcurrentServerOptions concurrentOptions;
    concurrentOptions.base = options;
    concurrentOptions.maxClients = static_cast<size_t>(maxClients);
    sentrim::tools::ConcurrentServer concurrent(concurrentOptions);
    errno = 0;
    const bool started = oneAtATime ? sentrim::snt::startServer(port, &address, &listening, options)
                                    : concurrent.start(port);
    if (!started) {
        sentrim::tools::writeLogLine("cannot start the server: " + listenProblem(port, errno));
        return 1;
    }
    uint16_t boundPort = concurrent.port();
    if (oneAtATime) {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &length);
        boundPort = ntohs(bound.sin_port);
    }
    std::string networks;
    for (const std::string& text : allow) {
        networks += (networks.empty() ? "" : ", ") + text;
    }
    sentrim::tools::writeLogLine(
        "listening on port " + std::to_string(boundPort) + "; allowing " + networks +
        (readOnly ? "; read-only" : "") + "; idle limit " +
        (idleSeconds > 0 ? std::to_string(idleSeconds) + " s" : std::string("none")) +
        (oneAtATime ? "; one client at a time"
                    : "; at most " + std::to_string(maxClients) + " clients"));
    sd_notify(0, "READY=1");

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    sd_notify(0, "STOPPING=1");
    sentrim::tools::writeLogLine(std::string("stopping on ") + sigabbrev_np(signal));
    if (oneAtATime) {
        sentrim::snt::stopServer(&listening);
    } else {
        concurrent.stop();
    }
    return 0;
}
