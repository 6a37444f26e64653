// The error-event listener of a process: the registration of its ErrorEventHandler, the thread
// that waits in the driver for error events and hands each to the handler, and the stop sequence.
//
// At most one process listens at a time. The listening process holds an exclusive flock on
// "$SENTRIM_ROOT/run/kbio.error-events.lock" from its registration until its listener ends, and
// records its identity as the error-event owner in the shared library data. A registration takes
// the flock without waiting: when another live process holds it, the registration is refused;
// when the owner recorded is a process that died without stopping, the kernel has dropped its
// flock, and the registration takes its place.
//
// Waits are bounded except where the library must wait for the listener thread itself to end (the
// unload, while a handler call runs).
//
// The listener outlives a broken channel: when its wait fails because the channel broke (the
// board went away for a moment, or another request on the channel missed its deadline), it opens
// the channel anew and waits again. Each such break is a gap in delivery, counted in gaps(); only
// the driver's own refusal of a wait, or a channel that cannot be opened again, ends it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "driver_channel.h"
#include "kbio_api.h"
#include "operation_answer.h"
#include "sentrim/platform/auto_reset_event.h"
#include "sentrim/platform/system_lock.h"

namespace sentrim::kbio {

class SharedLibraryData;

// The name of the owner's system-wide lock under "$SENTRIM_ROOT/run".
inline constexpr const char* kErrorEventOwnerLock = "kbio.error-events";

// The identity of this process's channel as the error-event owner: never zero, and unique across
// the processes of a machine (the process id with a random number of the process's own).
uint64_t errorEventChannelIdentity();

// How long the steps of registration and stop wait.
struct ErrorEventTiming {
    std::chrono::milliseconds startWait{5000};     // for the listener to start
    std::chrono::milliseconds stopPause{100};      // after waking the listener
    std::chrono::milliseconds stopWait{5000};      // for the listener to end
    std::chrono::milliseconds endPause{500};       // before the listener ends
    std::chrono::milliseconds cancelWait{1000};    // for a cancelled wait to complete
    std::chrono::milliseconds previousWait{5000};  // for an ending listener, on registration
};

class ErrorEventListener {
  public:
    explicit ErrorEventListener(DriverChannel& driver, ErrorEventTiming timing = {})
        : driver_(driver), timing_(timing) {}
    ~ErrorEventListener();
    ErrorEventListener(const ErrorEventListener&) = delete;
    ErrorEventListener& operator=(const ErrorEventListener&) = delete;

    // Registers `handler` and starts the listener: done with 1 once it runs.
    Answer start(ErrorEventHandler handler, uintptr_t userData);
    // Stops the listener of this process: done with 1 once the handler is unregistered. The
    // registered user data stays as it was.
    Answer stop();
    // The library's unload: unregisters the handler, wakes the listener and waits for it to end.
    void shutDown();

    // The breaks of the channel that the listener waited again after, since it was made.
    uint32_t gaps() const { return gaps_.load(); }

    // Within a handler call: the board's time of the event (seconds since 1970-01-01 UTC), when
    // the driver gave it; otherwise none.
    static std::optional<int64_t> handledEventTime();

  private:
    void run();
    // The end of the listener, with `lock` held on mutex_: unregisters the handler, clears the
    // owner and releases the owner's lock.
    void endLocked(std::unique_lock<std::mutex>& lock);
    // Cancels the listener's wait in the driver unless it completed, and waits a little for it.
    void cancelPendingWait(const std::shared_ptr<PendingRequest>& wait);
    // Joins the previous listener once it ended (waiting up to `timeout`); false while it runs.
    bool reapListenerLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);
    bool onListenerThread() const;

    DriverChannel& driver_;
    const ErrorEventTiming timing_;
    // Calls of the exports from threads other than the listener's take turns.
    std::mutex callMutex_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ErrorEventHandler handler_ = nullptr;
    uintptr_t userData_ = 0;
    // The stop flag: set (pending) while a stop asks the driver to cancel, committed once it did.
    enum class StopState { kNone, kPending, kCommitted };
    StopState stop_ = StopState::kNone;
    bool running_ = false;  // the listener thread runs (until its end)
    std::thread thread_;
    std::atomic<std::thread::id> listenerThread_;  // while it runs
    std::shared_ptr<PendingRequest> wait_;         // the listener's current wait request
    std::shared_ptr<SharedLibraryData> shared_;
    std::unique_ptr<platform::SystemLock> ownerLock_;
    uint64_t ownerIdentity_ = 0;
    std::atomic<uint32_t> gaps_{0};
    // Set by the listener when it starts and when it ends; the registering and stopping calls
    // wait for it.
    platform::AutoResetEvent startStop_;
};

}  // namespace sentrim::kbio
