// The client side of a device: a connection to a device socket that carries control requests,
// standing in for an open device handle with synchronous and overlapped I/O controls.
//
// Any number of controls may be outstanding on one connection. There is no reader thread: a
// thread that waits for its own reply reads the socket itself while nobody else does, and hands
// replies that belong to others to their waiters. An uncontended synchronous control therefore
// costs one send and one receive on the calling thread. Closing the connection (or losing the
// device server) completes everything still pending with a failure.
//
// Every request has a deadline (the connection's request timeout, 30 s unless the opener chose
// another, long enough for a real disk to spin up). A request not answered by then, whether the
// server is silent, answered under another request id or sent half a reply, fails with
// ETIMEDOUT and closes the connection as a broken one is: everything else pending on it fails
// too, and the caller opens a new connection for the next request. Requests that wait for an
// event by definition are submitted as RequestKind::kWaitsForEvent: they have no deadline and end
// only with their reply or with the connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sentrim/platform/device_frame.h"

namespace sentrim::platform {

struct ControlResult {
    bool ok = false;             // the device completed the control successfully
    uint32_t bytesReturned = 0;  // output bytes the device returned (copied to the caller)
    int error = 0;               // errno value when !ok
};

class AsyncControl;

// One control of a batch (DeviceConnection::controlBatch): what is sent, where its output goes, and
// how it ended.
struct BatchedControl {
    uint32_t code = 0;
    std::span<const uint8_t> input;
    std::span<uint8_t> output;
    ControlResult result;
};

inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{30000};

enum class RequestKind {
    kBounded,        // answered within the request timeout, or the connection is closed
    kWaitsForEvent,  // waits for as long as the event takes; cancelled when the connection closes
};

class DeviceConnection : public std::enable_shared_from_this<DeviceConnection> {
  public:
    // Connects to the device socket at `path`; null (with errno set) when it cannot be opened.
    // `requestTimeout` is the deadline of every bounded request on the connection.
    static std::shared_ptr<DeviceConnection> open(
        const std::string& path, std::chrono::milliseconds requestTimeout = kDefaultRequestTimeout);

    ~DeviceConnection();
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // Sends one control and waits for its completion, at most the request timeout. At most
    // output.size() bytes of the reply are stored in `output`. A `descriptor` other than -1 travels
    // with the request (the server receives its own copy with the frame's first byte).
    ControlResult control(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                          int descriptor = -1);

    // Sends every control of `batch` in one write, in order, and waits for all their
    // completions, each at most the request timeout; each one's outcome goes to its `result` as
    // control() would return it. The device receives them one after another as from separate
    // calls, but the round trip to it is paid once for the batch instead of once per control.
    // A control that cannot be sent (too large, or the connection broken) fails as control()
    // would, and the controls after it fail with ECANCELED without being sent.
    void controlBatch(std::span<BatchedControl> batch);

    // Sends one control without waiting; null (with errno set) when it could not be sent. A
    // bounded control that is still unanswered at its deadline is failed with ETIMEDOUT (closing
    // the connection) by the first wait that finds it so. `descriptor` as for control().
    std::shared_ptr<AsyncControl> submit(uint32_t code, std::span<const uint8_t> input,
                                         uint32_t outputCapacity,
                                         RequestKind kind = RequestKind::kBounded,
                                         int descriptor = -1);

    // Cancels every pending control and shuts the connection down. Safe to call more than once
    // and from any thread.
    void close();

    // True once the connection was closed or the device server went away.
    bool broken() const;

    // The connection's socket descriptor, for a library whose callers name an open device by its
    // number. It stays open (and this number taken) until the connection is destroyed.
    int descriptor() const { return fd_; }

  private:
    friend class AsyncControl;
    struct Pending {
        uint32_t id = 0;
        std::span<uint8_t> output;
        bool done = false;
        bool signalled = false;
        ControlResult result;
    };
    enum class ReadOutcome { kData, kTimedOut, kWoken, kClosed };
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    DeviceConnection(int fd, int wakeFd, std::chrono::milliseconds requestTimeout);

    Deadline deadlineFor(RequestKind kind) const;

    bool registerPending(Pending& pending);
    void unregisterLocked(const Pending& pending);
    // Sends and waits for one part of a batch; false when a control of it could not be sent.
    bool controlBatchPart(std::span<BatchedControl> part);
    bool sendRequest(uint32_t id, uint32_t code, std::span<const uint8_t> input,
                     uint32_t outputCapacity, int descriptor);
    // Waits (reading the socket when nobody else is) until `pending` is done or signalled, or
    // the deadline passes. `lock` holds mutex_. False on time-out.
    bool awaitLocked(std::unique_lock<std::mutex>& lock, Pending& pending, Deadline deadline,
                     bool interruptible);
    ReadOutcome readOnce(Deadline deadline, bool interruptible);
    void dispatchLocked();
    void markBrokenLocked(int error);
    void wake();

    const int fd_;
    const int wakeFd_;
    const std::chrono::milliseconds requestTimeout_;
    std::mutex writeMutex_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Pending*> pending_;
    uint32_t nextId_ = 1;
    bool readerActive_ = false;
    bool broken_ = false;
    int brokenError_ = 0;
    FrameAssembler assembler_;  // touched only by the thread that holds the reader role
};

// One control sent with DeviceConnection::submit. Its completion signal is set when the device
// completes it, when the connection breaks, or by signal().
class AsyncControl {
  public:
    ~AsyncControl();
    AsyncControl(const AsyncControl&) = delete;
    AsyncControl& operator=(const AsyncControl&) = delete;

    enum class WaitResult { kCompleted, kSignalled, kTimedOut };
    // Waits for the completion signal; no timeout waits without limit (a bounded control still
    // ends at its deadline). kSignalled means signal() woke the waiter before the control
    // completed. The signal resets when a wait returns.
    WaitResult wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Sets the completion signal without completing the control.
    void signal();

    bool completed() const;
    ControlResult result() const;
    // The output the device returned; valid once completed.
    std::span<const uint8_t> output() const;

  private:
    friend class DeviceConnection;
    AsyncControl(std::shared_ptr<DeviceConnection> connection, uint32_t outputCapacity,
                 DeviceConnection::Deadline deadline);

    std::shared_ptr<DeviceConnection> connection_;
    const DeviceConnection::Deadline deadline_;
    std::vector<uint8_t> buffer_;
    DeviceConnection::Pending pending_;
};

}  // namespace sentrim::platform
