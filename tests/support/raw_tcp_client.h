// A bare TCP client for tests of the monitoring server: sends the bytes a test gives and reads
// what comes back, with bounded waits. It knows nothing of the protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sentrim::testing {

class RawTcpClient {
  public:
    // Connects to `host`:port (an IPv4 address), from the address `source` when it is not empty
    // (another loopback address, say).
    explicit RawTcpClient(uint16_t port, const std::string& host = "127.0.0.1",
                          const std::string& source = {});
    ~RawTcpClient();
    RawTcpClient(const RawTcpClient&) = delete;
    RawTcpClient& operator=(const RawTcpClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::span<const uint8_t> bytes);
    // Exactly `size` bytes, or nothing when the connection ends or `limit` passes first.
    std::optional<std::vector<uint8_t>> receive(size_t size,
                                                std::chrono::milliseconds limit = kLimit);
    // Everything the server sends until it closes the connection; nothing when `limit` passes
    // first or the connection fails.
    std::optional<std::string> receiveToEnd(std::chrono::milliseconds limit = kLimit);
    // True when the server closes the connection (or resets it) within `limit`, whatever it
    // sends before.
    bool closedByServer(std::chrono::milliseconds limit = kLimit);
    // Closes at once with a reset, as a client that dies does.
    void abort();

    static constexpr std::chrono::milliseconds kLimit{10000};

  private:
    int fd_ = -1;
};

// The port a listening socket is bound to.
uint16_t boundPort(int listeningSocket);

// How many descriptors this process has open.
size_t openDescriptorCount();
// How many threads this process runs.
size_t threadCount();

}  // namespace sentrim::testing
