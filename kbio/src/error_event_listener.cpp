#include "error_event_listener.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <system_error>

#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/system_lock.h"
#include "shared_library_data.h"

namespace sentrim::kbio {

namespace {

// The two words of an event, and the room offered for them with the board's time of the event.
constexpr uint32_t kEventAnswerSize = 8;
constexpr uint32_t kTimedAnswerSize = 16;

// The board's time of the event whose handler call runs on this thread, when the driver gave it.
thread_local std::optional<int64_t> callEventTime;

uint32_t processNonce() {
    static const uint32_t nonce = [] {
        std::random_device device;
        return static_cast<uint32_t>(device()) | 1u;
    }();
    return nonce;
}

}  // namespace

uint64_t errorEventChannelIdentity() {
    return static_cast<uint64_t>(static_cast<uint32_t>(::getpid())) << 32 | processNonce();
}

ErrorEventListener::~ErrorEventListener() {
    shutDown();
}

bool ErrorEventListener::onListenerThread() const {
    return listenerThread_.load() == std::this_thread::get_id();
}

bool ErrorEventListener::reapListenerLocked(std::unique_lock<std::mutex>& lock,
                                            std::chrono::milliseconds timeout) {
    if (!changed_.wait_for(lock, timeout, [this] { return !running_; })) {
        return false;
    }
    if (thread_.joinable()) {
        thread_.join();  // it has ended: only its return is left
    }
    return true;
}

Answer ErrorEventListener::start(ErrorEventHandler handler, uintptr_t userData) {
    std::unique_lock<std::mutex> calls(callMutex_, std::defer_lock);
    if (!onListenerThread()) {
        calls.lock();
    }
    std::unique_lock lock(mutex_);
    if (handler_ != nullptr) {
        return Answer::refused(EBUSY);
    }
    if (onListenerThread() || !reapListenerLocked(lock, timing_.previousWait)) {
        return Answer::refused(EBUSY);  // the previous listener has not ended yet
    }
    if (!driver_.ensure()) {
        return Answer::unavailable(errno);
    }
    userData_ = userData;

    std::shared_ptr<SharedLibraryData> shared = SharedLibraryData::get();
    if (!shared) {
        return Answer::refused(errno);
    }
    // Without waiting: a live owner holds the lock; a dead one's lock the kernel has dropped.
    auto ownerLock =
        std::make_unique<platform::SystemLock>(kErrorEventOwnerLock, std::chrono::milliseconds(0));
    if (!ownerLock->locked()) {
        return Answer::refused(
            ownerLock->outcome() == platform::SystemLock::Outcome::kHeldByAnother ? EBUSY : EACCES);
    }
    ownerIdentity_ = errorEventChannelIdentity();
    shared->errorEventOwner().store(ownerIdentity_);
    shared_ = std::move(shared);
    ownerLock_ = std::move(ownerLock);

    handler_ = handler;
    stop_ = StopState::kNone;
    startStop_.reset();
    running_ = true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        endLocked(lock);
        return Answer::refused(error.code().value());
    }
    lock.unlock();
    if (startStop_.wait(timing_.startWait)) {
        return Answer::done(1);
    }
    // The listener did not start in time: the registration is undone, and the listener ends as
    // soon as it runs.
    lock.lock();
    handler_ = nullptr;
    if (wait_) {
        wait_->signal();
    }
    return Answer::refused(ETIMEDOUT);
}

Answer ErrorEventListener::stop() {
    const bool fromListener = onListenerThread();
    std::unique_lock<std::mutex> calls(callMutex_, std::defer_lock);
    if (!fromListener) {
        calls.lock();
    }
    std::unique_lock lock(mutex_);
    if (!running_) {
        return Answer::refused(ESRCH);
    }
    if (stop_ != StopState::kNone) {
        return Answer::refused(EBUSY);
    }
    if (!driver_.ensure()) {
        return Answer::unavailable(errno);
    }
    startStop_.reset();
    stop_ = StopState::kPending;  // from here on the handler is not called again
    lock.unlock();

    const WordReply cancelled = sendWords(driver_, IOCTL_KBIO_CANCEL_ERROR_EVENT, {});
    lock.lock();
    if (!cancelled.ok) {
        // The listener goes on, with an event that arrived meanwhile.
        stop_ = StopState::kNone;
        changed_.notify_all();
        return Answer::refused(cancelled.error);
    }
    stop_ = StopState::kCommitted;
    changed_.notify_all();
    // Wake the listener even if the driver has not completed its wait.
    if (wait_) {
        wait_->signal();
    }
    lock.unlock();

    if (!fromListener) {
        // The listener cannot be waited for from its own handler; it ends once the call returns.
        std::this_thread::sleep_for(timing_.stopPause);
        startStop_.wait(timing_.stopWait);
    }

    lock.lock();
    handler_ = nullptr;
    if (!fromListener && !running_ && thread_.joinable()) {
        thread_.join();
    }
    return Answer::done(1);
}

void ErrorEventListener::shutDown() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
        return;
    }
    handler_ = nullptr;
    if (wait_) {
        wait_->signal();
    }
    if (onListenerThread()) {
        thread_.detach();  // an unload from the handler: the listener ends when it returns
        return;
    }
    changed_.wait(lock, [this] { return !running_; });
    thread_.join();
}

void ErrorEventListener::run() {
    std::unique_lock lock(mutex_);
    listenerThread_.store(std::this_thread::get_id());
    wait_.reset();
    startStop_.set();
    // Each turn waits for one event; a stop (or an unregistered handler) ends the loop.
    const auto leaving = [this] { return handler_ == nullptr || stop_ == StopState::kCommitted; };
    bool reopened = false;  // the last wait went out on a channel reopened after a break
    while (!leaving()) {
        lock.unlock();
        // A channel that broke under the last wait is opened anew here.
        const std::shared_ptr<Device> device = driver_.ensure() ? driver_.device() : nullptr;
        std::shared_ptr<PendingRequest> wait =
            device ? device->submit(IOCTL_KBIO_WAIT_ERROR_EVENT, {}, kTimedAnswerSize,
                                    RequestKind::kWaitsForEvent)
                   : nullptr;
        lock.lock();
        if (!wait) {
            // The driver cannot take the request: the listener ends at once.
            handler_ = nullptr;
            startStop_.set();
            endLocked(lock);
            return;
        }
        wait_ = wait;
        // Wait for the answer; a signal without one wakes the listener to look at the state.
        while (!leaving() && !wait->completed()) {
            lock.unlock();
            wait->wait(std::nullopt);
            lock.lock();
        }
        // A stop under way holds the answer back until it is decided: once it is, the handler
        // is not called; when the driver refused its cancel, the listener goes on.
        changed_.wait(lock, [&] { return leaving() || stop_ == StopState::kNone; });
        if (leaving()) {
            break;
        }
        const DeviceResult result = wait->result();
        if (!result.ok && device->broken()) {
            // The channel broke, not the driver's answer (the board went away for a moment, or
            // another request missed its deadline): wait again on a channel opened anew. A
            // channel that breaks again at once is given a pause before the next try.
            gaps_.fetch_add(1);
            wait_.reset();
            if (reopened) {
                changed_.wait_for(lock, kReopenPause, leaving);
            }
            reopened = true;
            continue;
        }
        reopened = false;
        if (!result.ok || result.bytesReturned < kEventAnswerSize) {
            // The driver refused the wait (or answered it short): the listener ends at once, so
            // that a new registration is accepted.
            handler_ = nullptr;
            wait_.reset();
            startStop_.set();
            endLocked(lock);
            return;
        }
        const std::span<const uint8_t> answer = wait->output();
        const uint32_t word0 = platform::loadLe32(answer.data());
        const uint32_t word1 = platform::loadLe32(answer.data() + 4);
        std::optional<int64_t> time;
        if (answer.size() >= kTimedAnswerSize) {
            time = static_cast<int64_t>(platform::loadLe32(answer.data() + 8) |
                                        uint64_t{platform::loadLe32(answer.data() + 12)} << 32);
        }
        const ErrorEventHandler handler = handler_;
        const uintptr_t userData = userData_;
        // The decision to call is taken under the lock that the stop flag is set under, so no
        // call starts once a stop has begun.
        lock.unlock();
        callEventTime = time;
        handler(word0, word1, userData);
        callEventTime.reset();
        lock.lock();
    }

    // Leaving: let a stop's cancel reach the driver, then make sure no wait of this listener is
    // left pending there.
    const std::shared_ptr<PendingRequest> wait = std::move(wait_);
    lock.unlock();
    std::this_thread::sleep_for(timing_.endPause);
    cancelPendingWait(wait);
    lock.lock();
    endLocked(lock);
    startStop_.set();
}

std::optional<int64_t> ErrorEventListener::handledEventTime() {
    return callEventTime;
}

void ErrorEventListener::cancelPendingWait(const std::shared_ptr<PendingRequest>& wait) {
    if (!wait || wait->completed()) {
        return;
    }
    sendWords(driver_, IOCTL_KBIO_CANCEL_ERROR_EVENT, {});
    const auto deadline = std::chrono::steady_clock::now() + timing_.cancelWait;
    while (!wait->completed()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || wait->wait(left) == PendingRequest::WaitResult::kTimedOut) {
            break;  // its answer, if any, lands in the request's own buffer
        }
    }
}

void ErrorEventListener::endLocked(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    // A listener that ended on its own (a stop's flag seen before a refused cancel) leaves no
    // handler registered without a listener to call it.
    handler_ = nullptr;
    wait_.reset();
    if (shared_) {
        uint64_t expected = ownerIdentity_;
        shared_->errorEventOwner().compare_exchange_strong(expected, 0);
        shared_.reset();
    }
    ownerLock_.reset();
    listenerThread_.store(std::thread::id());
    running_ = false;
    changed_.notify_all();
}

}  // namespace sentrim::kbio
