// Where the receiver thread of a session hands each answer to the caller waiting for it. Answers
// are matched by kind only (the server answers the requests of a connection in order), so every
// kind keeps a count of the answers still owed to its callers and of the callers that gave up:
// the next answer owed to a caller that gave up is dropped instead of satisfying a later caller.
// Calls of one kind take turns (one caller of a kind waits at a time); calls of different kinds
// wait side by side. One answer area of 65536 bytes is handed over at a time: the receiver waits
// until the woken caller has copied out of it before it reads the next message.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "kbio_api.h"

namespace sentrim::snt {

class AnswerHandover {
  public:
    static constexpr size_t kKindCount = 14;
    static constexpr size_t kAreaSize = 65536;

    // What a caller does with a success answer's payload: copy what it needs into its outputs and
    // say whether the payload was long enough (false: the call fails, no output is written).
    using CopyOut = std::function<bool(std::span<const uint8_t> payload)>;

    enum class Outcome { Answered, Failed, TimedOut, Broken };

    // ---- The session's life --------------------------------------------------------------
    // A new connection: nothing owed, not broken, no delivery pending. `releaseWait` bounds how
    // long the receiver waits for a woken caller to take its answer.
    void open(std::chrono::milliseconds releaseWait);
    // The connection closed, failed or is being closed: every waiting caller fails at once and
    // every later call fails without waiting until the next open().
    void markBroken();
    bool broken() const;

    // ---- The caller's side ---------------------------------------------------------------
    // The turn of one caller of a kind; calls of one kind never overlap.
    std::unique_lock<std::mutex> takeTurn(size_t kind);
    // Counts an answer as owed to the caller of `kind` before its request goes out; false when
    // the connection is broken (nothing is then sent). withdraw() takes it back when the request
    // could not be sent.
    bool expect(size_t kind);
    void withdraw(size_t kind);
    // Waits up to `wait` for the answer of `kind`; on a success answer `copyOut` runs while the
    // answer area is the caller's. A caller that times out leaves its answer to be dropped.
    Outcome await(size_t kind, std::chrono::milliseconds wait, const CopyOut& copyOut);

    // ---- The receiver's side -------------------------------------------------------------
    // The area the receiver reads every payload into.
    std::span<uint8_t> area() { return area_; }
    // An answer of `kind` whose payload (`length` bytes) is in the area: handed to the waiting
    // caller and waited for, or dropped when it is owed to a caller that gave up or to nobody.
    // Returns true when a caller took it.
    bool deliver(size_t kind, bool failure, size_t length);

    // The stored error-event handler and its user data (process-wide, called by the receiver).
    void setUserData(uintptr_t userData);
    void setHandler(ErrorEventHandler handler);
    void clearHandler();
    // Calls the stored handler, if any, with the event's two words; never under a lock, so the
    // handler may call into the library.
    bool raiseEvent(uint32_t value0, uint32_t value1);

  private:
    struct Delivery {
        bool pending = false;
        size_t kind = 0;
        bool failure = false;
        size_t length = 0;
    };

    std::chrono::milliseconds releaseWait_{0};
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::condition_variable released_;
    std::array<std::mutex, kKindCount> turns_;
    std::array<uint32_t, kKindCount> owed_{};
    std::array<uint32_t, kKindCount> abandoned_{};
    Delivery delivery_;
    bool broken_ = true;
    // The handler has a lock of its own: a caller may store it while it holds the answer.
    std::mutex handlerMutex_;
    ErrorEventHandler handler_ = nullptr;
    uintptr_t userData_ = 0;
    std::array<uint8_t, kAreaSize> area_{};
};

}  // namespace sentrim::snt
