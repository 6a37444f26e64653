// The board server's control socket: one command line in, reply lines out (the last one "ok" or
// "error: ..."). Only the user the board server runs as may use it: the socket is mode 0600 and
// every connecting peer's user id is checked. A line longer than kMaxLineLength characters (the
// newline not counted) is refused with "error: command line too long" and ends the connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "connection_server.h"

namespace sentrim::board {

class ControlServer {
  public:
    using Executor = std::function<std::vector<std::string>(const std::string& line)>;

    static constexpr size_t kMaxLineLength = 4096;

    // Served on `loop`; the executor runs on the loop thread.
    ControlServer(EventLoop& loop, std::string socketPath, Executor executor);

    // Loop thread only.
    bool start(std::string& error) { return connections_.start(error); }
    void stop() { connections_.stop(); }

  private:
    void received(ConnectionServer::ConnectionId id, std::span<const uint8_t> bytes);
    // Runs the complete lines received, while the client reads its replies.
    void runLines(ConnectionServer::ConnectionId id);

    Executor executor_;
    std::unordered_map<ConnectionServer::ConnectionId, std::string> partial_;
    ConnectionServer connections_;
};

}  // namespace sentrim::board
