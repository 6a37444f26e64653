// Whole reads and writes on a stream socket that never wait without bound: each gives up at a
// deadline, or at once when a wake descriptor becomes readable (an eventfd a stopping owner
// signals), and never raises SIGPIPE. Bytes are taken as they arrive, so a peer that sends part
// of a message and stops leaves the caller waiting in poll, not spinning.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace sentrim::platform {

using StreamDeadline = std::optional<std::chrono::steady_clock::time_point>;  // none: no limit

enum class StreamResult {
    Done,      // every byte moved
    Closed,    // the peer closed the stream (reads) before every byte arrived
    Failed,    // a socket error; errno says which
    TimedOut,  // the deadline passed first
    Woken,     // the wake descriptor became readable first
};

// Reads exactly `size` bytes. `wakeFd` may be -1.
StreamResult receiveExactly(int fd, void* data, size_t size, int wakeFd, StreamDeadline deadline);

// Sends all `size` bytes. `wakeFd` may be -1.
StreamResult sendExactly(int fd, const void* data, size_t size, int wakeFd,
                         StreamDeadline deadline);

// Waits until `fd` is readable (or at its end), the wake descriptor is readable or the deadline
// passes: Done, Woken, TimedOut or Failed.
StreamResult waitReadable(int fd, int wakeFd, StreamDeadline deadline);

}  // namespace sentrim::platform
