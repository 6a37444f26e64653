#include "socket_acceptor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sentrim/platform/unix_socket.h"

namespace boardsim {

using sentrim::platform::closeQuietly;

SocketAcceptor::SocketAcceptor(std::string path, unsigned mode, ConnectionHandler handler)
    : path_(std::move(path)), mode_(mode), handler_(std::move(handler)) {}

SocketAcceptor::~SocketAcceptor() {
    stop();
}

bool SocketAcceptor::start(std::string& error) {
    if (running()) {
        return true;
    }
    // The socket is bound and made ready under a temporary name and then renamed into place,
    // so that whoever sees the socket file can connect at once.
    const std::string binding = path_ + ".new";
    const int fd = sentrim::platform::listenUnixSocket(binding);
    if (fd < 0) {
        error = "cannot listen on " + binding + ": " + std::strerror(errno);
        return false;
    }
    if (::chmod(binding.c_str(), mode_) != 0 || ::rename(binding.c_str(), path_.c_str()) != 0) {
        error = "cannot set up " + path_ + ": " + std::strerror(errno);
        closeQuietly(fd);
        ::unlink(binding.c_str());
        return false;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        closeQuietly(fd);
        ::unlink(path_.c_str());
        return false;
    }
    listenFd_ = fd;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void SocketAcceptor::stop() {
    if (!running()) {
        return;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    acceptThread_.join();
    ::unlink(path_.c_str());
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;

    std::list<Connection> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (Connection& c : connections) {
        ::shutdown(c.fd, SHUT_RDWR);
    }
    for (Connection& c : connections) {
        c.thread.join();
        ::close(c.fd);
    }
}

void SocketAcceptor::reapFinishedLocked() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->finished.load()) {
            it->thread.join();
            ::close(it->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void SocketAcceptor::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        reapFinishedLocked();
        if (connections_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        accepted_.fetch_add(1);
        Connection& c = connections_.emplace_back();
        c.fd = fd;
        c.thread = std::thread([this, &c] {
            handler_(c.fd);
            // The peer sees the end at once; the descriptor is closed when the thread is reaped.
            ::shutdown(c.fd, SHUT_RDWR);
            c.finished.store(true);
        });
    }
}

}  // namespace boardsim
