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

namespace sentrim::kbio {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kStartWait = 5000ms;
constexpr std::chrono::milliseconds kStopWait = 5000ms;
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

// What the process keeps of its watch. Made on first use and never destroyed, like the process
// state: the unload hook ends the watcher explicitly.
struct Watch {
    std::mutex mutex;
    std::condition_variable ended;
    PowerButtonHandler handler = nullptr;
    std::atomic<bool> stopping{false};  // the power-watcher stop flag
    std::thread thread;
    bool running = false;  // the watcher has started and not yet ended
};

Watch& watch() {
    static Watch* const instance = new Watch;
    return *instance;
}

// The watcher's last step: the callback is cleared and the thread ends.
void finish(Watch& w) {
    std::lock_guard lock(w.mutex);
    w.handler = nullptr;
    w.running = false;
    w.ended.notify_all();
}

// One wait for the button on the channel's current device: true when the driver answered it.
bool waitForButton(ProcessState& state) {
    const std::shared_ptr<Device> device = state.driver.device();
    if (!device) {
        return false;
    }
    const std::shared_ptr<PendingRequest> pending =
        device->submit(IOCTL_KBIO_WAIT_POWER_BUTTON, {}, 0, RequestKind::kWaitsForEvent);
    if (!pending) {
        return false;
    }
    while (!pending->completed()) {
        pending->wait(std::nullopt);
    }
    return pending->result().ok;
}

void runWatcher(ProcessState& state, Watch& w) {
    for (;;) {
        if (!waitForButton(state)) {
            state.powerButtonStart.set();
            finish(w);
            return;
        }
        PowerButtonHandler handler = nullptr;
        {
            std::lock_guard lock(w.mutex);
            handler = w.handler;
        }
        if (handler == nullptr) {
            finish(w);
            return;
        }
        if (w.stopping.load()) {
            handler(KBIO_POWER_BUTTON_STOPPED);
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
    w.ended.wait_for(lock, timeout, [&] { return !w.running; });
    joinEnded(w);
    return !w.running;
}

}  // namespace

int32_t startPowerButtonWatch(ProcessState& state, PowerButtonHandler handler) {
    Watch& w = watch();
    {
        std::lock_guard lock(w.mutex);
        if (w.handler != nullptr) {
            return kWatchBusy;
        }
        w.handler = handler;
        w.stopping.store(false);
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
    w.stopping.store(true);
    const DeviceResult cancelled = second->control(IOCTL_KBIO_CANCEL_POWER_BUTTON, {}, {});
    second->close();
    if (cancelled.ok) {
        state.powerButtonStart.reset();
        awaitWatcher(w, kStopWait);
        return kWatchDone;
    }
    w.stopping.store(false);
    std::lock_guard lock(w.mutex);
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
        // Still waiting in the driver: closing the channel ends the wait. A callback in progress
        // is the caller's code; the library's code must outlive it, so the unload waits for it.
        state.driver.close();
        std::unique_lock lock(w.mutex);
        if (w.thread.get_id() != std::this_thread::get_id()) {
            w.ended.wait(lock, [&] { return !w.running; });
            joinEnded(w);
        }
    }
}

}  // namespace sentrim::kbio
