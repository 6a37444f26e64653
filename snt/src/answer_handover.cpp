#include "answer_handover.h"

#include <unistd.h>

#include <algorithm>

namespace sentrim::snt {

namespace {

void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until `ready` holds or `budget` has passed; says whether it holds.
template <typename Ready>
bool spinUntil(std::chrono::nanoseconds budget, const Ready& ready) {
    const auto until = AnswerHandover::Clock::now() + budget;
    do {
        for (int i = 0; i < 32; ++i) {
            if (ready()) {
                return true;
            }
            relaxProcessor();
        }
    } while (AnswerHandover::Clock::now() < until);
    return ready();
}

}  // namespace

void AnswerHandover::open(std::chrono::milliseconds releaseWait) {
    std::lock_guard lock(mutex_);
    releaseWait_ = releaseWait;
    spinMicros_.store(::sysconf(_SC_NPROCESSORS_ONLN) >= kSpinProcessors ? kSpin.count() : 0);
    noted_.clear();
    for (Kept& kept : kept_) {
        kept = Kept{};
    }
    delivery_ = Delivery{};
    offered_.store(0);
    broken_ = false;
    brokenFlag_.store(false);
}

void AnswerHandover::markBroken() {
    {
        std::lock_guard lock(mutex_);
        broken_ = true;
        brokenFlag_.store(true);
    }
    for (std::condition_variable& answered : answered_) {
        answered.notify_all();
    }
    released_.notify_all();
}

bool AnswerHandover::broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
}

AnswerHandover::Turn AnswerHandover::takeTurn(size_t kind, Clock::time_point deadline) {
    std::unique_lock lock(turnMutex_);
    if (!turnEnded_.wait_until(lock, deadline, [&] { return !turnTaken_.at(kind); })) {
        return Turn{};
    }
    turnTaken_[kind] = true;
    return Turn(this, kind);
}

AnswerHandover::Turn AnswerHandover::takeTurn(size_t kind) {
    std::unique_lock lock(turnMutex_);
    turnEnded_.wait(lock, [&] { return !turnTaken_.at(kind); });
    turnTaken_[kind] = true;
    return Turn(this, kind);
}

void AnswerHandover::endTurn(size_t kind) {
    {
        std::lock_guard lock(turnMutex_);
        turnTaken_.at(kind) = false;
    }
    turnEnded_.notify_all();
}

std::optional<uint64_t> AnswerHandover::expect(size_t kind) {
    std::lock_guard lock(mutex_);
    if (broken_ || kind >= kKindCount) {
        return std::nullopt;
    }
    if (noted_.size() >= kMaxNoted) {
        const auto oldest = std::find_if(noted_.begin(), noted_.end(),
                                         [](const Noted& noted) { return noted.gaveUp; });
        noted_.erase(oldest != noted_.end() ? oldest : noted_.begin());
    }
    const uint64_t ticket = nextTicket_++;
    noted_.push_back(Noted{ticket, kind, false});
    return ticket;
}

void AnswerHandover::withdraw(uint64_t ticket) {
    std::lock_guard lock(mutex_);
    std::erase_if(noted_, [&](const Noted& noted) { return noted.ticket == ticket; });
}

void AnswerHandover::settle(uint64_t ticket) {
    std::erase_if(noted_, [&](const Noted& noted) {
        return noted.ticket == ticket || (noted.ticket < ticket && noted.gaveUp);
    });
}

AnswerHandover::Outcome AnswerHandover::await(size_t kind, uint64_t ticket,
                                              Clock::time_point deadline, const CopyOut& copyOut) {
    // An answer that comes within a few microseconds is taken without a sleep.
    const std::chrono::microseconds spin{spinMicros_.load()};
    spinUntil(std::min<std::chrono::nanoseconds>(spin, deadline - Clock::now()), [&] {
        return offered_.load(std::memory_order_acquire) == ticket ||
               brokenFlag_.load(std::memory_order_acquire);
    });
    std::unique_lock lock(mutex_);
    const auto mine = [&] { return delivery_.pending && delivery_.ticket == ticket; };
    if (kind < kKindCount) {
        answered_[kind].wait_until(lock, deadline, [&] { return broken_ || mine(); });
    }
    if (mine()) {
        const bool taken =
            !delivery_.failure && copyOut(std::span<const uint8_t>(area_.data(), delivery_.length));
        delivery_.pending = false;
        lock.unlock();
        uint64_t offered = ticket;
        offered_.compare_exchange_strong(offered, 0);
        released_.notify_all();
        return taken ? Outcome::Answered : Outcome::Failed;
    }
    if (broken_) {
        return Outcome::Broken;
    }
    if (kind < kKindCount && kept_[kind].ticket == ticket) {
        return takeKept(kind, copyOut);
    }
    // Timed out: the answer, should it still arrive, belongs to nobody.
    for (Noted& noted : noted_) {
        if (noted.ticket == ticket) {
            noted.gaveUp = true;
        }
    }
    return Outcome::TimedOut;
}

AnswerHandover::Outcome AnswerHandover::takeKept(size_t kind, const CopyOut& copyOut) {
    Kept& kept = kept_[kind];
    // No further answer came: the kept one was this caller's, and the request before it went
    // unanswered.
    const bool taken = !kept.failure && copyOut(kept.payload);
    settle(kept.ticket);
    kept.ticket = 0;
    kept.payload.clear();
    return taken ? Outcome::Answered : Outcome::Failed;
}

bool AnswerHandover::deliver(size_t kind, bool failure, size_t length) {
    length = std::min(length, kAreaSize);
    std::unique_lock lock(mutex_);
    const auto ofKind = [&](const Noted& noted) { return noted.kind == kind; };
    const auto found = std::find_if(noted_.begin(), noted_.end(), ofKind);
    if (found == noted_.end()) {
        return false;  // nobody asked for it
    }
    const Noted owner = *found;
    // Every request of a caller that gave up sent before the one answered went unanswered.
    settle(owner.ticket);
    if (!owner.gaveUp) {
        kept_[kind] = Kept{};  // whatever was kept was a late answer
        return handOver(lock, kind, owner.ticket, failure, length);
    }
    // The late answer of a caller that gave up, unless the server never answered that one and
    // this is the answer of the caller now waiting for the kind.
    const auto waiting = std::find_if(noted_.begin(), noted_.end(), [&](const Noted& noted) {
        return noted.kind == kind && !noted.gaveUp;
    });
    if (waiting != noted_.end()) {
        Kept& kept = kept_[kind];
        kept.ticket = waiting->ticket;
        kept.failure = failure;
        kept.payload.assign(area_.begin(), area_.begin() + static_cast<ptrdiff_t>(length));
    }
    return false;
}

bool AnswerHandover::handOver(std::unique_lock<std::mutex>& lock, size_t kind, uint64_t ticket,
                              bool failure, size_t length) {
    delivery_ = Delivery{true, ticket, failure, length, Clock::now()};
    lock.unlock();
    offered_.store(ticket, std::memory_order_release);
    answered_[kind].notify_all();
    return true;
}

bool AnswerHandover::releasePending() const {
    // Also once the connection is marked broken: a caller may still be copying out of the area,
    // and awaitRelease() takes the answer back before anything is read into it again.
    std::lock_guard lock(mutex_);
    return delivery_.pending;
}

void AnswerHandover::awaitRelease() {
    std::unique_lock lock(mutex_);
    if (!delivery_.pending) {
        return;
    }
    released_.wait_until(lock, delivery_.handedAt + releaseWait_,
                         [&] { return !delivery_.pending || broken_; });
    // Not released in time: the caller is gone, and the area is the receiver's again.
    delivery_.pending = false;
    offered_.store(0, std::memory_order_release);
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
