// Loopback listeners that never serve, for tests of clients that must not wait for them: one
// whose connections the kernel completes but nobody answers, and one whose connections never
// complete their handshake (the kernel drops their SYNs, as a firewall that drops packets does).
#pragma once

#include <chrono>
#include <cstdint>

namespace sentrim::testing {

// The kernel accepts a connection to it, and the client then waits for answers that never come.
class SilentListener {
  public:
    SilentListener();
    ~SilentListener() { close(); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    uint16_t port() const { return port_; }
    // True once a connection waits to be accepted (within `limit`).
    bool connectionWaiting(std::chrono::milliseconds limit) const;
    // Stops listening: the connections waiting are reset.
    void close();

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A listener whose backlog is full: a connect to it stays in progress until the client gives up.
class BlackHoleListener {
  public:
    BlackHoleListener();
    ~BlackHoleListener();
    BlackHoleListener(const BlackHoleListener&) = delete;
    BlackHoleListener& operator=(const BlackHoleListener&) = delete;

    // 0 when it could not be made.
    uint16_t port() const { return port_; }
    // True when a connect to it is still in progress after `wait`: the fixture works.
    bool swallowsConnects(std::chrono::milliseconds wait) const;

  private:
    int fd_ = -1;
    int filler_ = -1;  // the one connection its backlog holds
    uint16_t port_ = 0;
};

}  // namespace sentrim::testing
