// A device server for tests of the client side of a device. It serves one connection at a time on
// a Unix socket (the next is accepted when the current one ends) and collects the request frames
// that arrive, and the descriptors sent with them. A responder given at construction answers
// requests at once from the server's thread; otherwise the test answers them later, in any order,
// or sends raw bytes, or drops the connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "patience.h"

namespace sentrim::platform::test_support {

struct ReceivedRequest {
    uint32_t requestId = 0;
    uint32_t controlCode = 0;
    uint32_t outputCapacity = 0;
    bool malformed = false;
    std::vector<uint8_t> input;
};

struct ScriptedReply {
    uint32_t status = 0;
    std::vector<uint8_t> output;
};

class ScriptedDeviceServer {
  public:
    // Answers a request at once, or returns nullopt to leave it to the test.
    using Responder = std::function<std::optional<ScriptedReply>(const ReceivedRequest&)>;

    explicit ScriptedDeviceServer(const std::string& path, Responder responder = {});
    ~ScriptedDeviceServer();
    ScriptedDeviceServer(const ScriptedDeviceServer&) = delete;
    ScriptedDeviceServer& operator=(const ScriptedDeviceServer&) = delete;

    bool listening() const { return listenFd_ >= 0; }

    // The oldest request not taken yet; nullopt when none arrived within `timeout`.
    std::optional<ReceivedRequest> nextRequest(std::chrono::milliseconds timeout = kPatience);

    // Sends one reply frame. False when there is no connection or sending failed.
    bool reply(uint32_t requestId, uint32_t status, std::span<const uint8_t> output);
    // Sends `bytes` as they are, in separate writes of at most `piece` bytes with a short pause
    // between them, so that the client sees them in separate reads.
    bool sendRaw(std::span<const uint8_t> bytes, size_t piece = SIZE_MAX);

    // The oldest descriptor received and not taken yet (the caller owns it); -1 when none arrived
    // within `timeout`.
    int nextDescriptor(std::chrono::milliseconds timeout = kPatience);

    // Shuts the accepted connection down, as a device server that goes away.
    void disconnect();
    // True once the current connection's stream ended (within `timeout`): the client closed or
    // shut down its end, or disconnect() was called.
    bool waitForEndOfStream(std::chrono::milliseconds timeout = kPatience);
    // The connections accepted so far.
    int connections();

  private:
    void serve();
    // Reads and answers one connection until its stream ends; false when the server stops.
    bool serveConnection(int fd);

    Responder responder_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ReceivedRequest> requests_;
    std::deque<int> descriptors_;
    int connectionFd_ = -1;
    int connections_ = 0;
    bool endOfStream_ = false;
    std::mutex sendMutex_;
    std::thread thread_;
};

}  // namespace sentrim::platform::test_support
