#include "error_event_listener.h"

#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/system_lock.h"
#include "shared_library_data.h"

namespace sentrim::kbio {

namespace {

// The two words of an event.
constexpr uint32_t kEventAnswerSize = 8;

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
    stopFlag_ = false;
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
    stopFlag_ = true;
    handler_ = nullptr;
    if (wait_) {
        wait_->signal();
    }
    return Answer::refused(ETIMEDOUT);
}

Answer ErrorEventListener::stop(uintptr_t userData) {
    const bool fromListener = onListenerThread();
    std::unique_lock<std::mutex> calls(callMutex_, std::defer_lock);
    if (!fromListener) {
        calls.lock();
    }
    std::unique_lock lock(mutex_);
    if (!running_) {
        return Answer::refused(ESRCH);
    }
    if (stopFlag_) {
        return Answer::refused(EBUSY);
    }
    if (!driver_.ensure()) {
        return Answer::unavailable(errno);
    }
    userData_ = userData;
    startStop_.reset();
    stopFlag_ = true;  // from here on the handler is not called again
    lock.unlock();

    const WordReply cancelled = sendWords(driver_, IOCTL_KBIO_CANCEL_ERROR_EVENT, {});
    lock.lock();
    if (!cancelled.ok) {
        stopFlag_ = false;
        return Answer::refused(cancelled.error);
    }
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
    while (!stopFlag_ && handler_ != nullptr) {
        const std::shared_ptr<Device> device = driver_.device();
        lock.unlock();
        std::shared_ptr<PendingRequest> wait =
            device ? device->submit(IOCTL_KBIO_WAIT_ERROR_EVENT, {}, kEventAnswerSize,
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
        // Wait for the answer; a signal without one wakes the listener to look at the flags.
        while (!stopFlag_ && handler_ != nullptr && !wait->completed()) {
            lock.unlock();
            wait->wait(std::nullopt);
            lock.lock();
        }
        if (stopFlag_ || handler_ == nullptr) {
            break;
        }
        const DeviceResult result = wait->result();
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
        const ErrorEventHandler handler = handler_;
        const uintptr_t userData = userData_;
        // The decision to call is taken under the lock that the stop flag is set under, so no
        // call starts once a stop has begun.
        lock.unlock();
        handler(word0, word1, userData);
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
