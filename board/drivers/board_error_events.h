// The board's error events as the KBIODD driver hands them out: IOCTL_KBIO_WAIT_ERROR_EVENT
// answers the oldest queued event at once (8 bytes: word 0, word 1), or stays pending until an
// event arrives, IOCTL_KBIO_CANCEL_ERROR_EVENT arrives, or its connection closes. An event that
// arrives goes to the oldest pending wait whose connection is still open; with none pending it is
// queued (ErrorEventQueue: at most 64, further ones dropped and counted).
//
// Every event keeps the board time it was raised at, however long it stays queued. A wait that
// offers room for 16 bytes receives it after the words: the seconds since 1970-01-01 UTC as a
// signed 64-bit little-endian number. A wait that offers 8 to 15 bytes receives the words alone.
//
// A cancel, on whichever connection it arrives, ends every wait pending in the driver: each
// answers ECANCELED and receives no event. Queued events stay for the next wait. The driver
// accepts a cancel with nothing pending.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "driver_reply.h"
#include "error_event_queue.h"
#include "pending_request.h"

namespace sentrim::board {

class BoardErrorEvents {
  public:
    // The bytes of a wait's answer: the words, and the time where the wait has room for it.
    static constexpr uint32_t kWordsSize = 8;
    static constexpr uint32_t kTimedSize = 16;

    // `clock` gives the board's time when an event is raised.
    explicit BoardErrorEvents(std::function<std::chrono::system_clock::time_point()> clock)
        : clock_(std::move(clock)) {}

    // The reply of a wait with room for `capacity` bytes that receives `event`.
    static DriverReply eventReply(const RaisedErrorEvent& event, uint32_t capacity);

    // An event from the board, raised now: to the oldest pending wait, else into the queue.
    void raise(const ErrorEvent& event);
    // A wait request: the oldest queued event at once, or nullopt when `pending` was kept.
    // `pending` names the request; its output capacity must hold 8 bytes.
    std::optional<DriverReply> wait(const PendingRequest& pending);
    // Ends every pending wait (ECANCELED); returns how many there were.
    size_t cancelWaits();
    // The connection of a pending wait has closed.
    void forget(const PendingRequest& pending);

    ErrorEventQueue& queue() { return queue_; }
    const ErrorEventQueue& queue() const { return queue_; }
    size_t waiting() const { return waits_.size(); }
    // Events handed to a wait since the board server started.
    uint64_t delivered() const { return delivered_; }

  private:
    std::function<std::chrono::system_clock::time_point()> clock_;
    ErrorEventQueue queue_;
    std::deque<PendingRequest> waits_;
    uint64_t delivered_ = 0;
};

}  // namespace sentrim::board
