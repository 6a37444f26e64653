// The exporter's HTTP server, over libmicrohttpd: one long-lived thread polls every connection
// (epoll where the machine has it) and calls the handler on it, a bounded number of connections,
// idle connections closed. Requests are handed to one handler as plain values; the handler
// answers at once, or later from another thread (a probe waiting for its turn), while the
// other connections go on being served. Clients that do not go on cannot hold it: each request's
// headers must arrive within a time limit, a new connection makes room by closing the one that
// has waited longest for its headers, and a request whose client goes away while its answer is
// awaited is dropped at once (see connection_guard.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct MHD_Daemon;

namespace sentrim::exporter {

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;    // the first value of each argument
    std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpResponse {
    unsigned status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

// Answers one request. Call it once, from any thread, before or after the handler returns; an
// answer given after the server stopped is dropped.
using HttpResponder = std::function<void(HttpResponse)>;

// Called on the server's thread, one request at a time: it must answer quickly (before it
// returns) or hand the responder to work that answers later.
using HttpHandler = std::function<void(const HttpRequest&, HttpResponder)>;

struct HttpLimits {
    // The longest a client may take to send a request's headers.
    std::chrono::milliseconds headerTime{10000};
    // Connections at once; a connection past it is closed at once.
    unsigned connections = 256;
    // Connections waiting for their request's headers at once: one more makes room by closing
    // the one that has waited longest.
    unsigned waitingForHeaders = 64;
    // A connection that makes no progress for this long is closed.
    std::chrono::seconds idle{30};
};

class HttpServer {
  public:
    // Listens on `address` (an IPv4 or IPv6 address; empty: every address, IPv6 and IPv4 where
    // the machine has IPv6) at `port` (0: a free one). Null with `error` set when it cannot.
    static std::unique_ptr<HttpServer> start(const std::string& address, uint16_t port,
                                             HttpHandler handler, std::string& error,
                                             const HttpLimits& limits = {});
    // Stops listening, closes the connections still waiting for their answers and ends the
    // server's thread.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const;

    // What the server's thread and the responders share; outlives the server while answers are
    // still outstanding.
    struct Shared;

  private:
    explicit HttpServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace sentrim::exporter
