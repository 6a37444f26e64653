#include "stalling_listeners.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "raw_tcp_client.h"

namespace sentrim::testing {

namespace {

// A loopback listener on a free port with `backlog`; -1 when it cannot be made.
int listenOnLoopback(int backlog, uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    port = boundPort(fd);
    return fd;
}

// Starts a connect to 127.0.0.1:port without waiting for it; -1 when it fails at once.
int startConnect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the connect started on `fd` completes within `limit`.
bool connectCompletes(int fd, std::chrono::milliseconds limit) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1 &&
           ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

SilentListener::SilentListener() {
    fd_ = listenOnLoopback(4, port_);
}

bool SilentListener::connectionWaiting(std::chrono::milliseconds limit) const {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

void SilentListener::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

BlackHoleListener::BlackHoleListener() {
    // A backlog of 0 holds one connection; once it does, the kernel drops further SYNs.
    fd_ = listenOnLoopback(0, port_);
    if (fd_ < 0) {
        return;
    }
    filler_ = startConnect(port_);
    if (filler_ < 0 || !connectCompletes(filler_, std::chrono::seconds(2))) {
        port_ = 0;
    }
}

BlackHoleListener::~BlackHoleListener() {
    if (filler_ >= 0) {
        ::close(filler_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool BlackHoleListener::swallowsConnects(std::chrono::milliseconds wait) const {
    const int fd = startConnect(port_);
    if (fd < 0) {
        return false;
    }
    const bool completed = connectCompletes(fd, wait);
    ::close(fd);
    return !completed;
}

}  // namespace sentrim::testing
