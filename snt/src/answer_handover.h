// Where the receiver thread of a session hands each answer to the caller waiting for it.
//
// An answer names only its kind, but the server answers the requests of a connection one after
// another, in the order they arrived. Every request that goes out is therefore noted in a list in
// sending order, and an answer of a kind belongs to the oldest request of that kind in the list.
// A caller that gave up stays in the list, so that its late answer is dropped rather than taken
// by a later caller; once a request sent after it is answered, its answer can no longer come and
// it leaves the list.
//
// One case cannot be told from the answer itself: a caller waits for kind K behind an earlier
// request of K whose caller gave up. The next answer of K is then the late answer of the earlier
// request, or, when the server never answered that one, the waiting caller's own. The receiver
// keeps a copy of it for the waiting caller: if a further answer of K comes, that one is the
// caller's; if none comes before the caller's limit, the kept one was. Either way a request the
// server never answers spoils only itself.
//
// Calls of one kind take turns (one caller of a kind waits at a time), and the wait for the turn
// counts against the call's limit; calls of different kinds wait side by side, each kind with a
// signal of its own. One answer area of 65536 bytes is handed over at a time: the receiver reads
// no further message until the woken caller has copied out of it and released it. The receiver
// waits for that release only when the next message is there to read (awaitRelease()): in the
// usual exchange the caller releases long before its next request is even answered, so neither
// side sleeps or wakes the other for the release. On a machine with processors to spare the
// caller also spins briefly before it sleeps.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kbio_api.h"

namespace sentrim::snt {

class AnswerHandover {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kKindCount = 14;
    static constexpr size_t kAreaSize = 65536;
    // Requests noted at most; past it the oldest given-up request is forgotten (a server that
    // answers nothing for hours must not grow the list without bound).
    static constexpr size_t kMaxNoted = 1024;
    // How long a caller spins for its answer before it sleeps, where at least kSpinProcessors
    // processors are online; on fewer, the spinning caller would keep the receiver (or the
    // server) from running, and measured slower than sleeping at once.
    static constexpr std::chrono::microseconds kSpin{20};
    static constexpr long kSpinProcessors = 4;

    // What a caller does with a success answer's payload: copy what it needs into its outputs and
    // say whether the payload was long enough (false: the call fails, no output is written).
    using CopyOut = std::function<bool(std::span<const uint8_t> payload)>;

    enum class Outcome { Answered, Failed, TimedOut, Broken };

    // ---- The session's life --------------------------------------------------------------
    // A new connection: nothing noted, not broken, no delivery pending. `releaseWait` bounds how
    // long the receiver waits for a woken caller to take its answer.
    void open(std::chrono::milliseconds releaseWait);
    // The connection closed, failed or is being closed: every waiting caller fails at once and
    // every later call fails without waiting until the next open().
    void markBroken();
    bool broken() const;

    // ---- The caller's side ---------------------------------------------------------------
    // The turn of one caller of a kind, held until the Turn goes; calls of one kind never
    // overlap. The first form gives up at `deadline` (the Turn then holds nothing); the second
    // waits as long as it takes.
    class Turn {
      public:
        Turn() = default;
        Turn(AnswerHandover* owner, size_t kind) : owner_(owner), kind_(kind) {}
        Turn(Turn&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), kind_(other.kind_) {}
        Turn& operator=(Turn&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
                kind_ = other.kind_;
            }
            return *this;
        }
        ~Turn() { release(); }
        bool held() const { return owner_ != nullptr; }

      private:
        void release() {
            if (owner_ != nullptr) {
                owner_->endTurn(kind_);
                owner_ = nullptr;
            }
        }
        AnswerHandover* owner_ = nullptr;
        size_t kind_ = 0;
    };
    Turn takeTurn(size_t kind, Clock::time_point deadline);
    Turn takeTurn(size_t kind);
    // Notes a request of `kind` as sent, just before it goes out (requests must be noted in the
    // order they are sent); gives its ticket, or nothing when the connection is broken (nothing
    // is then sent). withdraw() forgets it when the request could not be sent.
    std::optional<uint64_t> expect(size_t kind);
    void withdraw(uint64_t ticket);
    // Waits until `deadline` for the answer to the request `ticket` of `kind`; on a success
    // answer `copyOut` runs while the answer is the caller's. A caller that times out leaves its
    // answer to be dropped.
    Outcome await(size_t kind, uint64_t ticket, Clock::time_point deadline, const CopyOut& copyOut);

    // ---- The receiver's side -------------------------------------------------------------
    // The area the receiver reads every payload into.
    std::span<uint8_t> area() { return area_; }
    // An answer of `kind` whose payload (`length` bytes) is in the area: handed to the caller
    // it belongs to, kept, or dropped (a late answer, or one nobody asked for). Returns at once,
    // true when it was handed to a caller; the area is then that caller's until it releases it.
    bool deliver(size_t kind, bool failure, size_t length);
    // Whether an answer handed over is still waiting for its caller's release.
    bool releasePending() const;
    // Before the next message is read: waits until the caller of the answer handed over has
    // released the area, the connection is marked broken, or `releaseWait` has passed since the
    // hand-over (the answer is then taken back and dropped).
    void awaitRelease();

    // The stored error-event handler and its user data (process-wide, called by the receiver).
    void setUserData(uintptr_t userData);
    void setHandler(ErrorEventHandler handler);
    void clearHandler();
    // Calls the stored handler, if any, with the event's two words; never under a lock, so the
    // handler may call into the library.
    bool raiseEvent(uint32_t value0, uint32_t value1);

  private:
    struct Noted {
        uint64_t ticket = 0;
        size_t kind = 0;
        bool gaveUp = false;
    };
    struct Delivery {
        bool pending = false;
        uint64_t ticket = 0;
        bool failure = false;
        size_t length = 0;
        Clock::time_point handedAt{};
    };
    // An answer kept for the caller of `ticket` (0: none), in case it was that caller's own.
    struct Kept {
        uint64_t ticket = 0;
        bool failure = false;
        std::vector<uint8_t> payload;
    };

    // The request `ticket` is answered: forgets it, and the requests sent before it whose
    // callers gave up (their answers can no longer come). Under mutex_.
    void settle(uint64_t ticket);
    // Hands the area's answer to the caller of `ticket`, of `kind`, and wakes it.
    bool handOver(std::unique_lock<std::mutex>& lock, size_t kind, uint64_t ticket, bool failure,
                  size_t length);
    Outcome takeKept(size_t kind, const CopyOut& copyOut);

    std::chrono::milliseconds releaseWait_{0};
    std::atomic<std::chrono::microseconds::rep> spinMicros_{0};
    mutable std::mutex mutex_;
    std::array<std::condition_variable, kKindCount> answered_;  // one signal per kind
    std::condition_variable released_;
    void endTurn(size_t kind);

    // Whose turn it is, per kind: a flag and a signal rather than a timed mutex, so that a turn
    // waited for with a limit is visible to the thread checker like any other lock.
    std::mutex turnMutex_;
    std::condition_variable turnEnded_;
    std::array<bool, kKindCount> turnTaken_{};
    std::deque<Noted> noted_;
    uint64_t nextTicket_ = 1;
    std::array<Kept, kKindCount> kept_;
    Delivery delivery_;
    bool broken_ = true;
    // What the spinning sides look at without the lock: the ticket of the answer on offer (0:
    // none) and whether the connection broke.
    std::atomic<uint64_t> offered_{0};
    std::atomic<bool> brokenFlag_{true};
    // The handler has a lock of its own: a caller may store it while it holds the answer.
    std::mutex handlerMutex_;
    ErrorEventHandler handler_ = nullptr;
    uintptr_t userData_ = 0;
    std::array<uint8_t, kAreaSize> area_{};
};

}  // namespace sentrim::snt
