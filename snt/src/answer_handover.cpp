#include "answer_handover.h"

namespace sentrim::snt {

void AnswerHandover::open(std::chrono::milliseconds releaseWait) {
    std::lock_guard lock(mutex_);
    releaseWait_ = releaseWait;
    owed_.fill(0);
    abandoned_.fill(0);
    delivery_ = Delivery{};
    broken_ = false;
}

void AnswerHandover::markBroken() {
    std::lock_guard lock(mutex_);
    broken_ = true;
    answered_.notify_all();
    released_.notify_all();
}

bool AnswerHandover::broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
}

std::unique_lock<std::mutex> AnswerHandover::takeTurn(size_t kind) {
    return std::unique_lock<std::mutex>(turns_.at(kind));
}

bool AnswerHandover::expect(size_t kind) {
    std::lock_guard lock(mutex_);
    if (broken_) {
        return false;
    }
    ++owed_.at(kind);
    return true;
}

void AnswerHandover::withdraw(size_t kind) {
    std::lock_guard lock(mutex_);
    if (owed_.at(kind) > 0) {
        --owed_[kind];
    }
}

AnswerHandover::Outcome AnswerHandover::await(size_t kind, std::chrono::milliseconds wait,
                                              const CopyOut& copyOut) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return broken_ || (delivery_.pending && delivery_.kind == kind); };
    // A caller that will not wait takes only what is already there, without a timed wait.
    const bool woken = wait.count() > 0 ? answered_.wait_for(lock, wait, ready) : ready();
    if (!woken || !(delivery_.pending && delivery_.kind == kind)) {
        // Timed out, or the connection broke before the answer came: the answer, should it still
        // arrive, belongs to nobody.
        ++abandoned_.at(kind);
        return woken ? Outcome::Broken : Outcome::TimedOut;
    }
    bool taken = !delivery_.failure;
    if (taken) {
        taken = copyOut(std::span<const uint8_t>(area_.data(), delivery_.length));
    }
    delivery_.pending = false;
    released_.notify_all();
    return taken ? Outcome::Answered : Outcome::Failed;
}

bool AnswerHandover::deliver(size_t kind, bool failure, size_t length) {
    std::unique_lock lock(mutex_);
    if (kind >= kKindCount || owed_[kind] == 0) {
        return false;  // nobody asked for it
    }
    --owed_[kind];
    if (abandoned_[kind] > 0) {
        --abandoned_[kind];  // the answer of a caller that gave up
        return false;
    }
    delivery_ = Delivery{true, kind, failure, length < kAreaSize ? length : kAreaSize};
    answered_.notify_all();
    released_.wait_for(lock, releaseWait_, [&] { return !delivery_.pending || broken_; });
    const bool taken = !delivery_.pending;
    delivery_.pending = false;
    return taken;
}

void AnswerHandover::setUserData(uintptr_t userData) {
    std::lock_guard lock(handlerMutex_);
    userData_ = userData;
}

void AnswerHandover::setHandler(ErrorEventHandler handler) {
    std::lock_guard lock(handlerMutex_);
    handler_ = handler;
}

void AnswerHandover::clearHandler() {
    std::lock_guard lock(handlerMutex_);
    handler_ = nullptr;
    userData_ = 0;
}

bool AnswerHandover::raiseEvent(uint32_t value0, uint32_t value1) {
    ErrorEventHandler handler = nullptr;
    uintptr_t userData = 0;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
        userData = userData_;
    }
    if (handler == nullptr) {
        return false;
    }
    handler(value0, value1, userData);
    return true;
}

}  // namespace sentrim::snt
