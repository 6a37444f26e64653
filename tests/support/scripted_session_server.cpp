#include "scripted_session_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sentrim/platform/stream_io.h"

namespace sentrim::testing {

namespace {

// The largest request payload the server takes; longer requests end the connection.
constexpr uint32_t kMaxPayload = 2048;

void putWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

uint32_t wordAt(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads exactly `size` bytes; false at the end of the stream, on failure or on stop.
bool readExactly(int fd, int stopFd, uint8_t* data, size_t size) {
    return sentrim::platform::receiveExactly(fd, data, size, stopFd, std::nullopt) ==
           sentrim::platform::StreamResult::Done;
}

}  // namespace

std::vector<uint8_t> sessionMessage(uint32_t code, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    putWord(out, code);
    putWord(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> sessionMessage(uint32_t code, std::initializer_list<int32_t> words) {
    std::vector<uint8_t> payload;
    for (const int32_t word : words) {
        putWord(payload, static_cast<uint32_t>(word));
    }
    return sessionMessage(code, payload);
}

ScriptedSessionServer::ScriptedSessionServer() {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listenFd_ < 0 || stopFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

ScriptedSessionServer::~ScriptedSessionServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    if (thread_.joinable()) {
        thread_.join();
    }
    for (const int fd : {connectionFd_, listenFd_, stopFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void ScriptedSessionServer::serve() {
    while (sentrim::platform::waitReadable(listenFd_, stopFd_, std::nullopt) ==
           sentrim::platform::StreamResult::Done) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (connectionFd_ >= 0) {
                ::close(connectionFd_);
            }
            connectionFd_ = fd;
            clientClosed_ = false;
            ++connections_;
            changed_.notify_all();
        }
        serveConnection(fd);
        std::lock_guard lock(mutex_);
        clientClosed_ = true;
        changed_.notify_all();
    }
}

void ScriptedSessionServer::serveConnection(int fd) {
    for (;;) {
        uint8_t header[8];
        if (!readExactly(fd, stopFd_, header, sizeof header)) {
            return;
        }
        SessionRequest request{wordAt(header), {}};
        const uint32_t length = wordAt(header + 4);
        if (length > kMaxPayload) {
            return;
        }
        request.payload.resize(length);
        if (!readExactly(fd, stopFd_, request.payload.data(), length)) {
            return;
        }
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        changed_.notify_all();
    }
}

std::optional<SessionRequest> ScriptedSessionServer::nextRequest(
    std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !requests_.empty(); })) {
        return std::nullopt;
    }
    SessionRequest request = std::move(requests_.front());
    requests_.pop_front();
    return request;
}

bool ScriptedSessionServer::send(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    return connectionFd_ >= 0 &&
           sentrim::platform::sendExactly(connectionFd_, bytes.data(), bytes.size(), -1,
                                          std::nullopt) == sentrim::platform::StreamResult::Done;
}

bool ScriptedSessionServer::answer(uint32_t code, std::initializer_list<int32_t> words) {
    return send(sessionMessage(code, words));
}

void ScriptedSessionServer::disconnect() {
    std::lock_guard lock(mutex_);
    if (connectionFd_ >= 0) {
        ::shutdown(connectionFd_, SHUT_RDWR);
    }
}

bool ScriptedSessionServer::waitForClientClose(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return clientClosed_; });
}

int ScriptedSessionServer::connections() {
    std::lock_guard lock(mutex_);
    return connections_;
}

}  // namespace sentrim::testing

namespace sentrim::testing {

bool ScriptedSessionServer::waitForConnections(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

}  // namespace sentrim::testing
