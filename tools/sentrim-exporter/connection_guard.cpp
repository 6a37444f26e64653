#include "connection_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sentrim::exporter {

ConnectionGuard::ConnectionGuard(Limits limits, std::function<void(Id)> clientGone)
    : limits_(limits), clientGone_(std::move(clientGone)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        throw std::runtime_error("cannot make the connection guard's event descriptor");
    }
    thread_ = std::thread([this] { run(); });
}

ConnectionGuard::~ConnectionGuard() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    for (auto& [id, connection] : connections_) {
        ::close(connection.fd);
    }
    ::close(wakeFd_);
}

void ConnectionGuard::wake() {
    const uint64_t one = 1;
    // Fails only when the counter is full, and then the guard is woken anyway.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void ConnectionGuard::shutDown(Connection& connection) {
    if (!connection.shutDown && connection.fd >= 0) {
        ::shutdown(connection.fd, SHUT_RDWR);
    }
    connection.shutDown = true;
}

size_t ConnectionGuard::waitingForHeadersLocked() const {
    return static_cast<size_t>(std::count_if(
        connections_.begin(), connections_.end(),
        [](const auto& entry) { return !entry.second.inRequest && !entry.second.shutDown; }));
}

ConnectionGuard::Id ConnectionGuard::opened(int fd) {
    Connection connection;
    // Without a duplicate (no descriptor left) the connection cannot be closed from here; the
    // server's own idle limit still ends it.
    connection.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    connection.since = Clock::now();
    Id id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_++;
        connections_.emplace(id, connection);
        if (waitingForHeadersLocked() > limits_.waitingForHeaders) {
            // The one that has waited longest goes: a client that sends its request at once is
            // never the oldest for long, however many others trickle theirs.
            Connection* oldest = nullptr;
            for (auto& [otherId, other] : connections_) {
                if (otherId != id && !other.inRequest && !other.shutDown &&
                    (oldest == nullptr || other.since < oldest->since)) {
                    oldest = &other;
                }
            }
            if (oldest != nullptr) {
                shutDown(*oldest);
            }
        }
    }
    wake();
    return id;
}

void ConnectionGuard::requestStarted(Id id) {
    std::lock_guard lock(mutex_);
    const auto found = connections_.find(id);
    if (found != connections_.end()) {
        found->second.inRequest = true;
    }
}

void ConnectionGuard::requestEnded(Id id) {
    {
        std::lock_guard lock(mutex_);
        const auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        found->second.inRequest = false;
        found->second.watched = false;
        found->second.since = Clock::now();
    }
    wake();
}

void ConnectionGuard::waitingForAnswer(Id id, bool waiting) {
    {
        std::lock_guard lock(mutex_);
        const auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        found->second.watched = waiting;
    }
    wake();
}

void ConnectionGuard::closed(Id id) {
    {
        std::lock_guard lock(mutex_);
        const auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        if (found->second.fd >= 0) {
            ::close(found->second.fd);
        }
        connections_.erase(found);
    }
    wake();
}

void ConnectionGuard::run() {
    std::vector<pollfd> polled;
    std::vector<Id> ids;  // the connection of each polled descriptor after the first
    std::vector<Id> gone;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Connections past their header time limit are shut down; the next limit to pass sets
        // how long to wait.
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        polled.assign(1, pollfd{wakeFd_, POLLIN, 0});
        ids.clear();
        for (auto& [id, connection] : connections_) {
            if (!connection.inRequest && !connection.shutDown) {
                const Clock::time_point limit = connection.since + limits_.headerTime;
                if (limit <= now) {
                    shutDown(connection);
                } else if (!next || limit < *next) {
                    next = limit;
                }
            }
            if (connection.watched && !connection.shutDown && connection.fd >= 0) {
                polled.push_back(pollfd{connection.fd, POLLRDHUP, 0});
                ids.push_back(id);
            }
        }
        int timeout = -1;
        if (next) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
            timeout = static_cast<int>(std::max<int64_t>(wait.count(), 1));
        }
        lock.unlock();
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready > 0 && (polled[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
        }
        lock.lock();
        gone.clear();
        for (size_t i = 1; ready > 0 && i < polled.size(); ++i) {
            if ((polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            // Looked up again: the connection may have ended meanwhile (its duplicate is closed
            // only under the lock, so one still here is the one that was polled).
            const auto found = connections_.find(ids[i - 1]);
            if (found != connections_.end() && found->second.watched) {
                found->second.watched = false;
                gone.push_back(found->first);
            }
        }
        if (!gone.empty()) {
            lock.unlock();
            for (const Id id : gone) {
                clientGone_(id);
            }
            lock.lock();
        }
    }
}

}  // namespace sentrim::exporter
