#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>

#include <cctype>
#include <cstring>

namespace sentrim::exporter {

namespace {

constexpr unsigned kConnectionLimit = 64;
constexpr unsigned kIdleSeconds = 30;

MHD_Result collect(void* target, MHD_ValueKind, const char* key, const char* value) {
    if (key != nullptr) {
        static_cast<std::map<std::string, std::string>*>(target)->emplace(key, value ? value : "");
    }
    return MHD_YES;
}

MHD_Result collectHeader(void* target, MHD_ValueKind kind, const char* key, const char* value) {
    if (key == nullptr) {
        return MHD_YES;
    }
    std::string name = key;
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return collect(target, kind, name.c_str(), value);
}

MHD_Result answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t* uploadSize, void**) {
    if (*uploadSize != 0) {
        *uploadSize = 0;  // a body is not read
        return MHD_YES;
    }
    HttpRequest request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &request.query);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request.headers);
    HttpResponse response;
    try {
        response = (*static_cast<HttpHandler*>(self))(request);
    } catch (const std::exception& e) {
        response = {500, "text/plain; charset=utf-8", std::string("internal error: ") + e.what()};
    }
    MHD_Response* reply = MHD_create_response_from_buffer(
        response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
    if (reply == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    if (response.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(reply, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    const MHD_Result queued = MHD_queue_response(connection, response.status, reply);
    MHD_destroy_response(reply);
    return queued;
}

}  // namespace

std::unique_ptr<HttpServer> HttpServer::start(const std::string& address, uint16_t port,
                                              HttpHandler handler, std::string& error) {
    std::unique_ptr<HttpServer> server(new HttpServer(std::move(handler)));
    unsigned flags = MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD |
                     MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* bind = nullptr;
    if (address.empty()) {
        flags |= MHD_USE_DUAL_STACK;
    } else if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        bind = reinterpret_cast<const sockaddr*>(&v4);
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        bind = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        error = "not an IPv4 or IPv6 address: " + address;
        return nullptr;
    }
    const auto startDaemon = [&](unsigned withFlags) {
        return MHD_start_daemon(withFlags, port, nullptr, nullptr, answer, &server->handler_,
                                MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
                                MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                                bind ? MHD_OPTION_SOCK_ADDR : MHD_OPTION_END, bind, MHD_OPTION_END);
    };
    server->daemon_ = startDaemon(flags);
    if (server->daemon_ == nullptr && address.empty()) {
        // A machine without IPv6: every IPv4 address.
        server->daemon_ = startDaemon(flags & ~static_cast<unsigned>(MHD_USE_DUAL_STACK));
    }
    if (server->daemon_ == nullptr) {
        error = "cannot listen on " + (address.empty() ? std::string("every address") : address) +
                " port " + std::to_string(port) + " (in use?)";
        return nullptr;
    }
    return server;
}

HttpServer::~HttpServer() {
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
    }
}

uint16_t HttpServer::port() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info != nullptr ? info->port : 0;
}

}  // namespace sentrim::exporter
