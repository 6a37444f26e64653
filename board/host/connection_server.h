// A listening socket and its connections, served on the board server's event loop: accepts, reads
// what arrives (with any descriptors passed along), queues and writes replies without blocking,
// and closes a connection's descriptor as soon as it ends. The protocol on top (device frames,
// control lines) is given as callbacks, all run on the loop thread.
//
// Limits: connections are accepted as long as descriptors last (when the process runs out, the
// listener waits until a connection ends); each connection holds at most kMaxQueuedOutput bytes
// of unsent replies: above that, or while its protocol has paused it, nothing more is read from
// it, so a client that sends without reading slows itself down and nobody else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "event_loop.h"
#include "unique_descriptor.h"

namespace sentrim::board {

class ConnectionServer {
  public:
    using ConnectionId = uint64_t;

    static constexpr size_t kMaxQueuedOutput = 4u << 20;

    struct Callbacks {
        // A new connection; false refuses it (it is closed at once).
        std::function<bool(ConnectionId id, int fd)> accepted;
        // Bytes read from the connection; `descriptors` arrived with them.
        std::function<void(ConnectionId id, std::span<const uint8_t> bytes,
                           std::vector<UniqueDescriptor>& descriptors)>
            received;
        // The connection has ended (peer gone, error, close() or stop()).
        std::function<void(ConnectionId id)> closed;
        // Optional: everything queued for the connection has been written, after a wait for the
        // peer to read. Never called from inside send().
        std::function<void(ConnectionId id)> drained;
    };

    ConnectionServer(EventLoop& loop, std::string path, unsigned mode, Callbacks callbacks);
    ~ConnectionServer();
    ConnectionServer(const ConnectionServer&) = delete;
    ConnectionServer& operator=(const ConnectionServer&) = delete;

    // Loop thread only, from here on.
    bool start(std::string& error);
    // Closes the listener, removes the socket file and closes every connection.
    void stop();
    bool running() const { return listenFd_ >= 0; }
    const std::string& path() const { return path_; }
    uint64_t acceptedCount() const { return accepted_; }
    size_t connectionCount() const { return connections_.size(); }

    // Queues bytes for the connection and writes what the socket takes; ignored when it has ended.
    void send(ConnectionId id, std::span<const uint8_t> bytes);
    // Queues bytes for the connection without writing them yet, so that several replies go out in
    // one write: with the next send() or flushQueued(). Ignored when it has ended.
    void queue(ConnectionId id, std::span<const uint8_t> bytes);
    // Writes what is queued for the connection, as far as the socket takes it now.
    void flushQueued(ConnectionId id);
    // Ends the connection once what is queued for it has been written (at once when nothing is).
    void closeAfterSending(ConnectionId id);
    // Ends the connection now.
    void close(ConnectionId id);
    // Whether the protocol wants more input from the connection.
    void setReading(ConnectionId id, bool reading);
    bool connected(ConnectionId id) const { return connections_.count(id) != 0; }
    // Bytes queued for the connection and not yet written.
    size_t queuedOutput(ConnectionId id) const;

  private:
    struct Connection {
        UniqueDescriptor fd;
        EventLoop::WatchId watch = 0;
        // What the loop watches the descriptor for: changed only when it must change, since
        // every change is a system call and most requests leave it as it was.
        uint32_t events = 0;
        std::vector<uint8_t> output;
        size_t sent = 0;
        bool reading = true;
        bool closing = false;
    };

    void acceptReady();
    void connectionReady(ConnectionId id, uint32_t events);
    void readFrom(ConnectionId id);
    // False when the connection ended while writing.
    bool flush(ConnectionId id, Connection& connection);
    void updateEvents(Connection& connection);

    EventLoop& loop_;
    const std::string path_;
    const unsigned mode_;
    Callbacks callbacks_;
    int listenFd_ = -1;
    EventLoop::WatchId listenWatch_ = 0;
    bool listenerPaused_ = false;
    uint64_t accepted_ = 0;
    std::unordered_map<ConnectionId, std::unique_ptr<Connection>> connections_;
};

}  // namespace sentrim::board
