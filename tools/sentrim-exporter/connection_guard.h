// Keeps the HTTP server's connections from being held by clients that do not go on: from a
// thread of its own it closes a connection whose request headers have not all arrived within the
// header time limit (counted from the connection's start, or from the end of its previous
// answer), makes room for a new connection by closing the one that has waited longest for its
// headers once more than a set number wait, and tells when the client of a connection waiting
// for its answer has gone. It works on a duplicate of each connection's descriptor, so a
// descriptor the server closes and the kernel hands out again is never touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace sentrim::exporter {

class ConnectionGuard {
  public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;  // never 0

    struct Limits {
        // The longest a connection may take to send a request's headers.
        std::chrono::milliseconds headerTime{10000};
        // How many connections may wait for their headers at once.
        size_t waitingForHeaders = 64;
    };

    // `clientGone` is called on the guard's thread, with no lock of the guard held, for a
    // connection watched by waitingForAnswer whose client has closed or reset it.
    ConnectionGuard(Limits limits, std::function<void(Id)> clientGone);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // A new connection on `fd`, waiting for its headers from now; may close the connection
    // that has waited longest.
    Id opened(int fd);
    // The connection's headers have arrived: its time limit stops.
    void requestStarted(Id id);
    // Its answer has gone out: it waits for the next request's headers from now.
    void requestEnded(Id id);
    // Watch (or stop watching) for the client going away while the answer is awaited.
    void waitingForAnswer(Id id, bool waiting);
    // The server has closed it.
    void closed(Id id);

  private:
    struct Connection {
        int fd = -1;              // the duplicate
        bool inRequest = false;   // headers arrived, the answer has not gone out
        bool watched = false;     // waiting for its answer: the client's leaving is looked for
        bool shutDown = false;    // closed by the guard; the server has yet to see it
        Clock::time_point since;  // waiting for headers since
    };

    void run();
    void wake();
    // Shuts the connection down, so the server sees it end and closes it.
    static void shutDown(Connection& connection);
    size_t waitingForHeadersLocked() const;

    const Limits limits_;
    const std::function<void(Id)> clientGone_;
    std::mutex mutex_;
    bool stopping_ = false;
    Id next_ = 1;
    std::map<Id, Connection> connections_;
    int wakeFd_ = -1;  // an eventfd: the set of connections or their deadlines changed
    std::thread thread_;
};

}  // namespace sentrim::exporter
