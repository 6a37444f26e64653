#include "power_button_watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::kbio {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kStartWait = 5000ms;
constexpr std::chrono::milliseconds kStopWait = 5000ms;
// How long the watcher waits for its own cancel to end a wait the stop's cancel missed.
constexpr std::chrono::milliseconds kCancelWait = 1000ms;
constexpr const char* kStartWaitVariable = "SENTRIM_KBIO_POWER_BUTTON_START_MS";

std::chrono::milliseconds startWait() {
    const char* text = std::getenv(kStartWaitVariable);
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value > 0 && value <= kStartWait.count()) {
            return std::chrono::milliseconds(value);
        }
    }
    return kStartWait;
}

// The stop flag: pending while a stop asks the driver to cancel, committed once it did (or the
// library unloads). A wait answered while a stop is pending is held until the stop is decided.
enum class StopState { kNone, kPending, kCommitted };

// What the process keeps of its watch. Made on first use and never destroyed, like the process
// state: the unload hook ends the watcher explicitly.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    PowerButtonHandler handler = nullptr;
    StopState stop = StopState::kNone;
    std::shared_ptr<PendingRequest> wait;  // the watcher's wait in the driver, while it waits
    std::thread thread;
    bool running = false;  // the watcher has started and not yet ended
    std::atomic<uint32_t> gaps{0};
};

Watch& watch() {
    static Watch* const instance = new Watch;
    return *instance;
}

// The watcher's last step: the callback is cleared and the thread ends.
void finish(Watch& w) {
    std::lock_guard lock(w.mutex);
    w.handler = nullptr;
    w.wait.reset();
    w.running = false;
    w.changed.notify_all();
}

// How one wait for the button ended.
enum class WaitOutcome {
    kPressed,    // the button was pressed
    kCancelled,  // a cancel ended it: this process's stop, or another process's
    kBroken,     // the channel broke under it (closed, garbled, another request's deadline)
    kFailed,     // the driver failed it (the board was switched off, the wait refused)
    kStopped,    // this process's stop woke the watcher before the driver answered
};

WaitOutcome outcomeOf(const PendingRequest& pending, const Device& device) {
    if (!pending.completed()) {
        return WaitOutcome::kStopped;
    }
    const DeviceResult result = pending.result();
    if (!result.ok) {
        if (device.broken()) {
            return WaitOutcome::kBroken;
        }
        // A cancel that the board answers as a failed wait.
        return result.error == ECANCELED ? WaitOutcome::kCancelled : WaitOutcome::kFailed;
    }
    // A driver that answers no word tells nothing more than "answered".
    const std::span<const uint8_t> answer = pending.output();
    if (answer.size() >= 4 && platform::loadLe32(answer.data()) == KBIO_BUTTON_WAIT_CANCELLED) {
        return WaitOutcome::kCancelled;
    }
    return WaitOutcome::kPressed;
}

// Makes sure the wait no longer stays in the driver, where a stop's cancel may have missed it
// (it arrived there first): another cancel on the wait's own connection, which the driver runs
// after the wait. Other processes' watchers that it wakes wait again.
void withdrawWait(ProcessState& state, const std::shared_ptr<PendingRequest>& pending) {
    if (pending->completed()) {
        return;
    }
    state.driver.control(IOCTL_KBIO_CANCEL_POWER_BUTTON, {}, {});
    const auto deadline = std::chrono::steady_clock::now() + kCancelWait;
    while (!pending->completed()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || pending->wait(left) == PendingRequest::WaitResult::kTimedOut) {
            return;
        }
    }
}

// The end of a watch that this process stopped: the callback hears of it, unless the driver
// failed the wait instead of answering it.
void endStopped(Watch& w, PowerButtonHandler handler, bool report) {
    if (report && handler != nullptr) {
        handler(KBIO_POWER_BUTTON_STOPPED);
    }
    finish(w);
}

// Sends one wait on the channel, opening it anew when it broke; null (with the device) when it
// cannot be sent.
std::shared_ptr<PendingRequest> sendWait(ProcessState& state, std::shared_ptr<Device>& device) {
    if (!state.driver.ensure()) {
        return nullptr;
    }
    device = state.driver.device();
    if (!device) {
        return nullptr;
    }
    return device->submit(IOCTL_KBIO_WAIT_POWER_BUTTON, {}, 4, RequestKind::kWaitsForEvent);
}

void runWatcher(ProcessState& state, Watch& w) {
    bool reopened = false;  // the last wait went out on a channel reopened after a break
    for (;;) {
        {
            std::unique_lock lock(w.mutex);
            if (w.stop == StopState::kCommitted) {
                // Stopped while the callback ran or the channel was reopened.
                const PowerButtonHandler handler = w.handler;
                lock.unlock();
                endStopped(w, handler, true);
                return;
            }
        }
        std::shared_ptr<Device> device;
        const std::shared_ptr<PendingRequest> pending = sendWait(state, device);
        if (!pending) {
            state.powerButtonStart.set();
            finish(w);
            return;
        }
        std::unique_lock lock(w.mutex);
        w.wait = pending;
        while (!pending->completed() && w.stop != StopState::kCommitted) {
            lock.unlock();
            pending->wait(std::nullopt);
            lock.lock();
        }
        // An answer that came while a stop is under way waits for the stop's decision.
        w.changed.wait(lock, [&] { return w.stop != StopState::kPending; });
        w.wait.reset();
        const PowerButtonHandler handler = w.handler;
        const bool stopped = w.stop == StopState::kCommitted;
        lock.unlock();

        if (stopped) {
            // The stop flag is set: a watcher woken by the cancel reports the stop, never a
            // press; a wait the driver failed (or the channel lost) reports nothing.
            const bool report = !pending->completed() || pending->result().ok;
            withdrawWait(state, pending);
            endStopped(w, handler, report);
            return;
        }
        const WaitOutcome outcome = outcomeOf(*pending, *device);
        switch (outcome) {
            case WaitOutcome::kFailed:
            case WaitOutcome::kStopped:
                state.powerButtonStart.set();
                finish(w);
                return;
            case WaitOutcome::kBroken: {
                // The channel broke, not the driver's answer: open it anew and wait again. A
                // channel that breaks again at once is given a pause before the next try.
                w.gaps.fetch_add(1);
                if (reopened) {
                    std::unique_lock pause(w.mutex);
                    w.changed.wait_for(pause, kReopenPause,
                                       [&] { return w.stop == StopState::kCommitted; });
                }
                reopened = true;
                continue;
            }
            case WaitOutcome::kCancelled:
                // Another process stopped its watch; this one goes on.
                reopened = false;
                continue;
            case WaitOutcome::kPressed:
                reopened = false;
                break;
        }
        if (handler == nullptr) {
            finish(w);
            return;
        }
        if (handler(KBIO_POWER_BUTTON_PRESSED) != KBIO_POWER_BUTTON_KEEP_WATCHING) {
            finish(w);
            return;
        }
    }
}

// Joins a watcher that has ended. Called with the watch's lock held.
void joinEnded(Watch& w) {
    if (!w.running && w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id()) {
        w.thread.join();
    }
}

// Waits up to `timeout` for the watcher to end and joins it; false when it still runs. A call
// from the watcher itself (its callback stopping the watch) does not wait for itself.
bool awaitWatcher(Watch& w, std::chrono::milliseconds timeout) {
    std::unique_lock lock(w.mutex);
    if (w.thread.get_id() == std::this_thread::get_id()) {
        return false;
    }
    w.changed.wait_for(lock, timeout, [&] { return !w.running; });
    joinEnded(w);
    return !w.running;
}

// Commits the stop flag and wakes the watcher wherever it waits. Called with the lock held.
void commitStopLocked(Watch& w) {
    w.stop = StopState::kCommitted;
    if (w.wait) {
        w.wait->signal();
    }
    w.changed.notify_all();
}

}  // namespace

int32_t startPowerButtonWatch(ProcessState& state, PowerButtonHandler handler) {
    Watch& w = watch();
    {
        std::lock_guard lock(w.mutex);
        if (w.handler != nullptr || w.running) {
            return kWatchBusy;
        }
        w.handler = handler;
        w.stop = StopState::kNone;
        state.powerButtonStart.reset();
        if (!state.driver.ensure()) {
            w.handler = nullptr;
            return kWatchNoDriver;
        }
        joinEnded(w);
        try {
            w.thread = std::thread([&state, &w] { runWatcher(state, w); });
        } catch (const std::system_error&) {
            w.handler = nullptr;
            return kWatchStartFailed;
        }
        w.running = true;
    }
    // Signalled (the first wait failed) or not, the start is done.
    state.powerButtonStart.wait(startWait());
    return kWatchDone;
}

int32_t stopPowerButtonWatch(ProcessState& state) {
    Watch& w = watch();
    const std::shared_ptr<Device> second = state.devices.open(kDriverDeviceName);
    if (!second) {
        return kWatchNoDriver;
    }
    {
        std::lock_guard lock(w.mutex);
        if (w.running && w.stop != StopState::kNone) {
            // Another stop is under way (the watch may go on) or done (the watcher is ending).
            second->close();
            return w.stop == StopState::kPending ? kWatchBusy : kWatchDone;
        }
        w.stop = StopState::kPending;
    }
    const DeviceResult cancelled = second->control(IOCTL_KBIO_CANCEL_POWER_BUTTON, {}, {});
    second->close();
    if (cancelled.ok) {
        {
            std::lock_guard lock(w.mutex);
            commitStopLocked(w);
        }
        state.powerButtonStart.reset();
        awaitWatcher(w, kStopWait);
        return kWatchDone;
    }
    std::lock_guard lock(w.mutex);
    w.stop = StopState::kNone;
    w.changed.notify_all();
    return w.handler != nullptr ? kWatchBusy : kWatchDone;
}

void endPowerButtonWatch(ProcessState& state) {
    Watch& w = watch();
    {
        std::lock_guard lock(w.mutex);
        if (!w.thread.joinable()) {
            return;
        }
    }
    if (!awaitWatcher(w, std::chrono::milliseconds::zero())) {
        stopPowerButtonWatch(state);
    }
    if (!awaitWatcher(w, std::chrono::milliseconds::zero())) {
        // Still running (the driver refused the cancel, or a callback is in progress): the watch
        // ends now, without waiting again, and closing the channel ends a wait still in the
        // driver. A callback in progress is the caller's code; the library's code must outlive
        // it, so the unload waits for it.
        {
            std::lock_guard lock(w.mutex);
            commitStopLocked(w);
        }
        state.driver.close();
        std::unique_lock lock(w.mutex);
        if (w.thread.get_id() != std::this_thread::get_id()) {
            w.changed.wait(lock, [&] { return !w.running; });
            joinEnded(w);
        }
    }
}

uint32_t powerButtonGaps() {
    return watch().gaps.load();
}

}  // namespace sentrim::kbio
