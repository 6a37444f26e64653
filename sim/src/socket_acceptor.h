// Listens on a Unix socket and serves each accepted connection on a thread of its own.
// stop() closes the listener, removes the socket file, shuts every connection down (so that
// their blocking reads return) and joins all threads.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace boardsim {

class SocketAcceptor {
  public:
    // Serves one connection until the peer closes it or the acceptor stops; must not close fd.
    using ConnectionHandler = std::function<void(int fd)>;

    static constexpr size_t kMaxConnections = 64;

    SocketAcceptor(std::string path, unsigned mode, ConnectionHandler handler);
    ~SocketAcceptor();
    SocketAcceptor(const SocketAcceptor&) = delete;
    SocketAcceptor& operator=(const SocketAcceptor&) = delete;

    // Creates the socket with the given file mode and starts accepting; the socket file appears
    // only once it accepts connections. False with `error` set when it cannot listen.
    bool start(std::string& error);
    void stop();
    bool running() const { return listenFd_ >= 0; }
    const std::string& path() const { return path_; }
    // Connections accepted since the acceptor was made.
    uint64_t acceptedCount() const { return accepted_.load(); }

  private:
    struct Connection {
        int fd;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void acceptLoop();
    void reapFinishedLocked();

    const std::string path_;
    const unsigned mode_;
    const ConnectionHandler handler_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<Connection> connections_;
    std::atomic<uint64_t> accepted_{0};
};

}  // namespace boardsim
