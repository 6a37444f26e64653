/*
 * Serves a listening Unix socket on an event loop and passes what its connections send to
 * callbacks. Bytes arrive through connectionReady() and readFrom(); replies are appended to a
 * connection's output and leave through flush(), which waits for EPOLLOUT when the socket is full.
 * updateEvents() derives the watched events from the connection's state, so a change to reading or
 * queued output must be followed by it. Connections are known by id, and each callback may close
 * one, so code looks the id up again or stops after calling out.
 */
#include "connection_server.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "listening_socket.h"
#include "sentrim/platform/unix_socket.h"

namespace sentrim::board {

namespace platform = sentrim::platform;

namespace {

// Connection ids are never reused, across every server of the process.
std::atomic<ConnectionServer::ConnectionId> nextConnectionId{1};

// One read per readiness event at most this large; the loop then serves the others.
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

ConnectionServer::ConnectionServer(EventLoop& loop, std::string path, unsigned mode,
                                   Callbacks callbacks)
    : loop_(loop), path_(std::move(path)), mode_(mode), callbacks_(std::move(callbacks)) {}

ConnectionServer::~ConnectionServer() {
    stop();
}

bool ConnectionServer::start(std::string& error) {
    if (running()) {
        return true;
    }
    const int fd = openListeningSocket(path_, mode_, error);
    if (fd < 0) {
        return false;
    }
    // A watch of 0 means failure; the socket is then closed again and listenFd_ stays unset, so
    // start() can be tried anew.
    listenWatch_ = loop_.watch(fd, EPOLLIN, [this](uint32_t) { acceptReady(); });
    if (listenWatch_ == 0) {
        error = "cannot watch " + path_;
        closeListeningSocket(fd, path_);
        return false;
    }
    listenFd_ = fd;
    listenerPaused_ = false;
    return true;
}

void ConnectionServer::stop() {
    if (!running()) {
        return;
    }
    loop_.unwatch(listenWatch_);
    closeListeningSocket(listenFd_, path_);
    listenFd_ = -1;
    // Starts from begin() each round because close() erases the entry and its callback may end
    // further connections. Output still queued is dropped.
    while (!connections_.empty()) {
        close(connections_.begin()->first);
    }
}

// Accepts until accept4() fails, which on this non-blocking call is the usual way out once no
// connection is waiting.
void ConnectionServer::acceptReady() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: wait for a connection to end before accepting again.
                listenerPaused_ = true;
                // A waiting connection would keep the listener readable and wake the loop again
                // and again, so its events are switched off until close() frees a descriptor.
                loop_.modify(listenWatch_, 0);
            }
            return;
        }
        const ConnectionId id = nextConnectionId.fetch_add(1);
        auto connection = std::make_unique<Connection>();
        connection->fd.reset(fd);
        connection->events = EPOLLIN;
        // The handler captures the id, not the connection, so an event that comes after closing
        // finds no entry and is ignored.
        connection->watch =
            loop_.watch(fd, EPOLLIN, [this, id](uint32_t events) { connectionReady(id, events); });
        if (connection->watch == 0) {
            continue;  // the descriptor closes with `connection`
        }
        ++accepted_;
        // Stored before the callback runs, so that the callback can already send to this id or
        // close it.
        connections_.emplace(id, std::move(connection));
        if (callbacks_.accepted && !callbacks_.accepted(id, fd)) {
            close(id);
        }
    }
}

void ConnectionServer::connectionReady(ConnectionId id, uint32_t events) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    if ((events & EPOLLOUT) != 0) {
        // False means flush() has closed the connection, and `it` no longer points to anything.
        if (!flush(id, *it->second)) {
            return;
        }
        if (it->second->output.empty() && callbacks_.drained) {
            callbacks_.drained(id);
            if (!connected(id)) {
                return;
            }
        }
    }
    // A hangup is reported even when no events are asked for, so a paused connection would wake
    // the loop endlessly if it were kept. One that is still reading goes on to readFrom() and gets
    // its remaining input first.
    if ((events & (EPOLLHUP | EPOLLERR)) != 0 && (!it->second->reading || it->second->closing)) {
        // Gone while paused: its replies cannot be delivered, and its input is not wanted.
        close(id);
        return;
    }
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        readFrom(id);
    }
}

void ConnectionServer::readFrom(ConnectionId id) {
    static thread_local std::vector<uint8_t> buffer(kReadChunk);
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    Connection& connection = *it->second;
    int fds[platform::kMaxReceivedDescriptors];
    size_t fdCount = 0;
    const ssize_t n = platform::receiveSomeWithDescriptors(connection.fd.get(), buffer.data(),
                                                           buffer.size(), fds, fdCount);
    // Received descriptors get an owner before any return below, so they are closed on every path
    // where the callback does not take them.
    std::vector<UniqueDescriptor> descriptors;
    for (size_t i = 0; i < fdCount; ++i) {
        descriptors.emplace_back(fds[i]);
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    if (n <= 0) {
        close(id);
        return;
    }
    if (connection.closing) {
        return;  // what a closing connection still sends is dropped
    }
    // The span points into a buffer reused by the next read, so the callback must copy what it
    // wants to keep.
    callbacks_.received(id, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)),
                        descriptors);
}

void ConnectionServer::send(ConnectionId id, std::span<const uint8_t> bytes) {
    queue(id, bytes);
    flushQueued(id);
}

// Only appends, so several pieces can go out together; nothing is sent or watched for until a
// flush follows.
void ConnectionServer::queue(ConnectionId id, std::span<const uint8_t> bytes) {
    const auto it = connections_.find(id);
    if (it == connections_.end() || it->second->closing) {
        return;
    }
    it->second->output.insert(it->second->output.end(), bytes.begin(), bytes.end());
}

void ConnectionServer::flushQueued(ConnectionId id) {
    const auto it = connections_.find(id);
    if (it == connections_.end() || it->second->closing) {
        return;
    }
    flush(id, *it->second);
}

// Sends what the socket takes now and returns false if the connection was closed. Of 100,000
// queued bytes with 60,000 taken, `sent` becomes 60,000 and EPOLLOUT is requested for the other
// 40,000. The buffer is cleared only once all of it has gone.
bool ConnectionServer::flush(ConnectionId id, Connection& connection) {
    while (connection.sent < connection.output.size()) {
        const ssize_t n =
            ::send(connection.fd.get(), connection.output.data() + connection.sent,
                   connection.output.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n <= 0) {
            close(id);
            return false;
        }
        connection.sent += static_cast<size_t>(n);
    }
    if (connection.sent == connection.output.size()) {
        connection.output.clear();
        connection.sent = 0;
        if (connection.closing) {
            close(id);
            return false;
        }
    }
    updateEvents(connection);
    return true;
}

void ConnectionServer::updateEvents(Connection& connection) {
    const size_t queued = connection.output.size() - connection.sent;
    uint32_t events = 0;
    // A peer that does not collect its replies is not read from while more than kMaxQueuedOutput
    // bytes wait, which keeps its further requests from adding to the queue.
    if (connection.reading && !connection.closing && queued <= kMaxQueuedOutput) {
        events |= EPOLLIN;
    }
    if (queued > 0) {
        events |= EPOLLOUT;
    }
    if (events != connection.events) {
        connection.events = events;
        loop_.modify(connection.watch, events);
    }
}

void ConnectionServer::closeAfterSending(ConnectionId id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    // Set before flushing, so that an empty queue closes the connection at once; otherwise the
    // flush that sends the last byte does.
    it->second->closing = true;
    flush(id, *it->second);
}

void ConnectionServer::close(ConnectionId id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    // The watch goes before the descriptor closes, since the system may give the same number to a
    // new file.
    loop_.unwatch(it->second->watch);
    ::shutdown(it->second->fd.get(), SHUT_RDWR);
    connections_.erase(it);  // closes the descriptor
    if (listenerPaused_ && running()) {
        listenerPaused_ = false;
        loop_.modify(listenWatch_, EPOLLIN);
    }
    if (callbacks_.closed) {
        // Called last, when the id is already gone, so a callback that calls close() or send() for
        // it does nothing.
        callbacks_.closed(id);
    }
}

size_t ConnectionServer::queuedOutput(ConnectionId id) const {
    const auto it = connections_.find(id);
    return it == connections_.end() ? 0 : it->second->output.size() - it->second->sent;
}

void ConnectionServer::setReading(ConnectionId id, bool reading) {
    const auto it = connections_.find(id);
    if (it == connections_.end() || it->second->reading == reading) {
        return;
    }
    it->second->reading = reading;
    updateEvents(*it->second);
}

}  // namespace sentrim::board
