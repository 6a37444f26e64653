#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "connection_guard.h"
#include "log_rate_limit.h"

namespace sentrim::exporter {

struct HttpServer::Shared {
    // One request and its answer. A request not answered by the time the handler returns has its
    // connection suspended (it is left out of the polling, so the thread serves the others) until
    // the answer comes.
    struct Exchange {
        MHD_Connection* connection = nullptr;
        bool answered = false;               // an answer came, or the server stopped waiting
        std::optional<HttpResponse> answer;  // given, not yet queued
        bool suspended = false;
        // The server stopped, or the client went away, before the answer came: the connection
        // is closed.
        bool dropped = false;
        // The handler has the request. It is handed over on the second call for it, once
        // libmicrohttpd has read the whole request: an answer queued on the first call makes the
        // library close the connection after it, and a scraper would reconnect every time.
        bool begun = false;
        ConnectionGuard::Id connectionId = 0;
    };

    HttpHandler handler;
    // libmicrohttpd's own messages (a malformed request, a connection it could not take): any
    // client can cause them, so they are bounded in rate.
    programs::LogRateLimit log;
    // Set before the daemon starts, reset after it stops.
    std::unique_ptr<ConnectionGuard> guard;
    std::mutex mutex;  // guards the exchanges and what follows
    bool stopping = false;
    std::map<ConnectionGuard::Id, std::shared_ptr<Exchange>> suspended;
};

namespace {

using Shared = HttpServer::Shared;
using Exchange = Shared::Exchange;

MHD_Result collect(void* target, MHD_ValueKind, const char* key, const char* value) {
    if (key != nullptr) {
        static_cast<std::map<std::string, std::string>*>(target)->emplace(key, value ? value : "");
    }
    return MHD_YES;
}

// A query argument whole, the bytes after a NUL it decodes to included: a value is never cut
// short into another.
MHD_Result collectArgument(void* target, MHD_ValueKind, const char* key, size_t keySize,
                           const char* value, size_t valueSize) {
    if (key != nullptr) {
        static_cast<std::map<std::string, std::string>*>(target)->emplace(
            std::string(key, keySize), value != nullptr ? std::string(value, valueSize) : "");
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

// Queues `response` on `connection`, its body handed over rather than copied.
MHD_Result queue(MHD_Connection* connection, HttpResponse response) {
    auto* body = new std::string(std::move(response.body));
    MHD_Response* reply = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* text) { delete static_cast<std::string*>(text); },
        body);
    if (reply == nullptr) {
        delete body;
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

// Gives `exchange` its answer once; a connection suspended for it is taken up again.
void deliver(Shared& shared, Exchange& exchange, HttpResponse response) {
    std::lock_guard lock(shared.mutex);
    if (exchange.answered) {
        return;  // answered already, or the server stopped
    }
    exchange.answered = true;
    exchange.answer = std::move(response);
    if (exchange.suspended) {
        exchange.suspended = false;
        shared.suspended.erase(exchange.connectionId);
        MHD_resume_connection(exchange.connection);
    }
}

// The client of a connection waiting for its answer has gone: the connection is taken up again
// and closed, and the answer, when it comes, is dropped.
void dropAbandoned(Shared& shared, ConnectionGuard::Id id) {
    std::lock_guard lock(shared.mutex);
    const auto found = shared.suspended.find(id);
    if (shared.stopping || found == shared.suspended.end()) {
        return;  // answered meanwhile, or the server is closing it anyway
    }
    Exchange& exchange = *found->second;
    exchange.answered = true;
    exchange.dropped = true;
    exchange.suspended = false;
    MHD_resume_connection(exchange.connection);
    shared.suspended.erase(found);
}

ConnectionGuard::Id connectionId(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? reinterpret_cast<uintptr_t>(info->socket_context) : 0;
}

HttpRequest readRequest(MHD_Connection* connection, const char* url, const char* method) {
    HttpRequest request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, collectArgument, &request.query);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request.headers);
    return request;
}

// The request, read whole: hands it to the handler, then queues its answer or suspends the
// connection until the answer comes.
MHD_Result begin(const std::shared_ptr<Shared>& shared, MHD_Connection* connection,
                 const std::shared_ptr<Exchange>& exchange, const HttpRequest& request) {
    try {
        shared->handler(request, [shared, exchange](HttpResponse response) {
            deliver(*shared, *exchange, std::move(response));
        });
    } catch (const std::exception& e) {
        deliver(*shared, *exchange,
                {500, "text/plain; charset=utf-8", std::string("internal error: ") + e.what()});
    }
    std::optional<HttpResponse> ready;
    {
        std::lock_guard lock(shared->mutex);
        if (!exchange->answer) {
            if (shared->stopping) {
                exchange->answered = true;  // nothing would take the connection up again
                return MHD_NO;
            }
            MHD_suspend_connection(connection);
            exchange->suspended = true;
            shared->suspended[exchange->connectionId] = exchange;
            shared->guard->waitingForAnswer(exchange->connectionId, true);
            return MHD_YES;
        }
        ready.swap(exchange->answer);
    }
    return queue(connection, std::move(*ready));
}

// `context` is the server's own handle on the shared part, which the responders copy.
MHD_Result answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t* uploadSize, void** requestContext) {
    const auto& shared = *static_cast<const std::shared_ptr<Shared>*>(context);
    if (*requestContext == nullptr) {
        auto exchange = std::make_shared<Exchange>();
        exchange->connection = connection;
        exchange->connectionId = connectionId(connection);
        shared->guard->requestStarted(exchange->connectionId);
        *requestContext = new std::shared_ptr<Exchange>(exchange);
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0;  // a body is not read
        return MHD_YES;
    }
    const std::shared_ptr<Exchange>& held =
        *static_cast<std::shared_ptr<Exchange>*>(*requestContext);
    Exchange& exchange = *held;
    if (!exchange.begun) {
        exchange.begun = true;
        return begin(shared, connection, held, readRequest(connection, url, method));
    }
    std::optional<HttpResponse> ready;
    {
        std::lock_guard lock(shared->mutex);
        if (!exchange.answer) {
            return exchange.dropped ? MHD_NO : MHD_YES;
        }
        ready.swap(exchange.answer);
    }
    return queue(connection, std::move(*ready));
}

void completed(void* context, MHD_Connection* connection, void** requestContext,
               MHD_RequestTerminationCode) {
    delete static_cast<std::shared_ptr<Exchange>*>(*requestContext);
    *requestContext = nullptr;
    const auto& shared = *static_cast<const std::shared_ptr<Shared>*>(context);
    shared->guard->requestEnded(connectionId(connection));
}

void logMessage(void* context, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    const auto& shared = *static_cast<const std::shared_ptr<Shared>*>(context);
    if (const auto admitted = shared->log.admit("http: " + line)) {
        std::fprintf(stderr, "sentrim-exporter: %s\n", admitted->c_str());
    }
}

// A connection's start and end: the guard watches it meanwhile under an id of its own.
void connectionChanged(void* context, MHD_Connection* connection, void** socketContext,
                       MHD_ConnectionNotificationCode code) {
    const auto& shared = *static_cast<const std::shared_ptr<Shared>*>(context);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const ConnectionGuard::Id id =
            shared->guard->opened(info != nullptr ? info->connect_fd : -1);
        *socketContext = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        shared->guard->closed(reinterpret_cast<uintptr_t>(*socketContext));
        *socketContext = nullptr;
    }
}

}  // namespace

std::unique_ptr<HttpServer> HttpServer::start(const std::string& address, uint16_t port,
                                              HttpHandler handler, std::string& error,
                                              const HttpLimits& limits) {
    auto shared = std::make_shared<Shared>();
    shared->handler = std::move(handler);
    shared->guard = std::make_unique<ConnectionGuard>(
        ConnectionGuard::Limits{limits.headerTime, limits.waitingForHeaders},
        [raw = shared.get()](ConnectionGuard::Id id) { dropAbandoned(*raw, id); });
    std::unique_ptr<HttpServer> server(new HttpServer(std::move(shared)));
    unsigned flags = MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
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
        return MHD_start_daemon(
            withFlags, port, nullptr, nullptr, answer, &server->shared_,
            // The logger first, so that it takes every message.
            MHD_OPTION_EXTERNAL_LOGGER, logMessage, &server->shared_, MHD_OPTION_NOTIFY_COMPLETED,
            completed, &server->shared_, MHD_OPTION_NOTIFY_CONNECTION, connectionChanged,
            &server->shared_, MHD_OPTION_CONNECTION_LIMIT, limits.connections,
            MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits.idle.count()),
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
    if (daemon_ == nullptr) {
        return;
    }
    {
        // The daemon must not stop with connections suspended: they are taken up again without
        // an answer (and closed), and answers that come later are dropped.
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        for (const auto& [id, exchange] : shared_->suspended) {
            exchange->answered = true;
            exchange->dropped = true;
            exchange->suspended = false;
            MHD_resume_connection(exchange->connection);
        }
        shared_->suspended.clear();
    }
    MHD_stop_daemon(daemon_);
    shared_->guard.reset();
}

uint16_t HttpServer::port() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info != nullptr ? info->port : 0;
}

}  // namespace sentrim::exporter
