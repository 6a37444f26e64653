// A monitoring server for tests of the session client: it listens on a loopback TCP port, takes
// one connection at a time and collects the requests that arrive on it (header and payload). The
// test then answers them as it likes: a proper answer, a failure answer, raw bytes of any kind,
// nothing at all, or a closed connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace sentrim::testing {

struct SessionRequest {
    uint32_t code = 0;
    std::vector<uint8_t> payload;
};

// The bytes of one message: header (code, payload length) and payload, little-endian.
std::vector<uint8_t> sessionMessage(uint32_t code, std::span<const uint8_t> payload = {});
std::vector<uint8_t> sessionMessage(uint32_t code, std::initializer_list<int32_t> words);

class ScriptedSessionServer {
  public:
    ScriptedSessionServer();
    ~ScriptedSessionServer();
    ScriptedSessionServer(const ScriptedSessionServer&) = delete;
    ScriptedSessionServer& operator=(const ScriptedSessionServer&) = delete;

    uint16_t port() const { return port_; }

    // The oldest request not taken yet; nullopt when none arrived within `timeout`.
    std::optional<SessionRequest> nextRequest(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Sends bytes as they are on the current connection; false without one.
    bool send(std::span<const uint8_t> bytes);
    bool answer(uint32_t code, std::initializer_list<int32_t> words = {});
    // Closes the current connection, as a server that goes away.
    void disconnect();
    // True once the client's end of the current connection closed (within `timeout`).
    bool waitForClientClose(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    int connections();
    // True once `count` connections were accepted (within `timeout`).
    bool waitForConnections(int count,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

  private:
    void serve();
    void serveConnection(int fd);

    int listenFd_ = -1;
    int stopFd_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SessionRequest> requests_;
    int connectionFd_ = -1;
    bool clientClosed_ = false;
    int connections_ = 0;
    std::thread thread_;
};

}  // namespace sentrim::testing
