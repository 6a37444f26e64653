// sentrimd's own monitoring server: the same protocol as the library's server, to many clients
// at once. One thread runs every connection (epoll, non-blocking sockets); the requests that go
// through the firmware run on the board queue (board_queue.h). A sensor reading (one short exchange
// with the driver) is made by the connection thread itself while it serves a single connection,
// and goes to the board queue too while several connections wait, so that the queue's threads
// keep several exchanges with the driver under way at once. Each connection has at most one request
// at the board and is served one request after another, so its answers go out in the order of its
// requests; a connection with many readings buffered yields to the others after a few. The board's
// error events, from the one subscription the server holds while any connection wants them, go to
// every connection that subscribed.
//
// Limits, so that no client can hold the others up or the server's memory: a bounded number of
// connections (one more is accepted and closed at once, with a log line), an idle limit for a
// connection that sends no request (one that waits for events is silent by design and exempt),
// a send limit for a client that stops reading, and a bound on what waits to be sent to a
// connection (a subscriber that falls that far behind is closed).
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "server_board.h"
#include "server_options.h"

namespace sentrim::tools {

struct ConcurrentServerOptions {
    snt::ServerOptions base;  // allowed peers, read-only, idle limit, log
    size_t maxClients = 64;
    // A connection whose waiting answers or events make no progress for this long is closed.
    std::chrono::milliseconds sendLimit{15000};
    // At most this much waits to be sent to one connection.
    size_t outputLimit = 256 * 1024;
    size_t boardThreads = 4;
    // Sensor readings made on the connection loop's thread while it serves a single connection
    // (false: always on the board queue, as every other request; for comparison in the
    // benchmark).
    bool readingsOnLoop = true;
};

class ConcurrentServer {
  public:
    explicit ConcurrentServer(ConcurrentServerOptions options,
                              snt::ServerBoard& board = snt::localServerBoard());
    ~ConcurrentServer();  // stops
    ConcurrentServer(const ConcurrentServer&) = delete;
    ConcurrentServer& operator=(const ConcurrentServer&) = delete;

    // Listens on every IPv4 address at `port` (0: the system chooses), checks that the board's
    // parameter store can be read and starts serving. False (errno set, nothing left open) when
    // it cannot; a second start fails.
    bool start(int32_t port);
    // The port listened on, once started.
    uint16_t port() const;
    // Closes every connection, ends the error-event subscription and the threads. Idempotent.
    void stop();

  private:
    struct Loop;
    ConcurrentServerOptions options_;
    snt::ServerBoard& board_;
    std::unique_ptr<Loop> loop_;
};

}  // namespace sentrim::tools
