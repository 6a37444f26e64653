// The signals that end sentrimctl's long-running subcommands (SIGINT, SIGTERM, SIGHUP), taken
// with sigwait instead of a handler, so that a command ends its library work in order.
#pragma once

#include <signal.h>

#include <chrono>

namespace sentrim::tools {

class StopSignals {
  public:
    // Blocks the signals in the calling thread. Made before a library starts a thread of its
    // own, so that the thread inherits the mask and a signal always reaches wait().
    StopSignals();

    // Waits until one of the signals arrives.
    void wait() const;
    // Waits up to `timeout`; true when a signal arrived.
    bool waitFor(std::chrono::milliseconds timeout) const;

  private:
    sigset_t signals_;
};

}  // namespace sentrim::tools
