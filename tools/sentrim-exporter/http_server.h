// The exporter's HTTP server, over libmicrohttpd: a thread per connection (a probe may wait for
// its turn), a bounded number of connections, idle connections closed. Requests are handed to
// one handler as plain values.
#pragma once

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

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
  public:
    // Listens on `address` (an IPv4 or IPv6 address; empty: every address, IPv6 and IPv4 where
    // the machine has IPv6) at `port` (0: a free one). Null with `error` set when it cannot.
    static std::unique_ptr<HttpServer> start(const std::string& address, uint16_t port,
                                             HttpHandler handler, std::string& error);
    // Stops listening and waits for the connections' threads.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const;

  private:
    explicit HttpServer(HttpHandler handler) : handler_(std::move(handler)) {}

    HttpHandler handler_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace sentrim::exporter
