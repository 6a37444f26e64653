#include "raw_tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "sentrim/platform/stream_io.h"

namespace sentrim::testing {

namespace {

sockaddr_in addressOf(const std::string& host, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

size_t entriesOf(const char* directory) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++count;
    }
    return count;
}

}  // namespace

RawTcpClient::RawTcpClient(uint16_t port, const std::string& host, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    const sockaddr_in server = addressOf(host, port);
    bool ok = true;
    if (!source.empty()) {
        const sockaddr_in local = addressOf(source, 0);
        ok = ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    if (!ok || ::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawTcpClient::~RawTcpClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RawTcpClient::send(std::span<const uint8_t> bytes) {
    return platform::sendExactly(fd_, bytes.data(), bytes.size(), -1,
                                 std::chrono::steady_clock::now() + kLimit) ==
           platform::StreamResult::Done;
}

std::optional<std::vector<uint8_t>> RawTcpClient::receive(size_t size,
                                                          std::chrono::milliseconds limit) {
    std::vector<uint8_t> bytes(size);
    if (platform::receiveExactly(fd_, bytes.data(), size, -1,
                                 std::chrono::steady_clock::now() + limit) !=
        platform::StreamResult::Done) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> RawTcpClient::receiveToEnd(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    char chunk[4096];
    for (;;) {
        if (platform::waitReadable(fd_, -1, deadline) != platform::StreamResult::Done) {
            return std::nullopt;
        }
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) {
            return received;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            return std::nullopt;
        }
        if (got > 0) {
            received.append(chunk, static_cast<size_t>(got));
        }
    }
}

bool RawTcpClient::closedByServer(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    uint8_t scratch[4096];
    for (;;) {
        if (platform::waitReadable(fd_, -1, deadline) != platform::StreamResult::Done) {
            return false;
        }
        const ssize_t got = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            return true;
        }
    }
}

void RawTcpClient::abort() {
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
    fd_ = -1;
}

uint16_t boundPort(int listeningSocket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(listeningSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

size_t openDescriptorCount() {
    return entriesOf("/proc/self/fd");
}

size_t threadCount() {
    return entriesOf("/proc/self/task");
}

}  // namespace sentrim::testing
