// The driver's queue of board error events that arrived while nobody waited for one: at most
// kCapacity events, oldest first; an event that finds the queue full is dropped and counted. A
// pure model: who waits, and how an event reaches a waiter, is the driver's (board_error_events.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "error_event_words.h"

namespace sentrim::board {

using ErrorEvent = sentrim::formats::ErrorEventWords;

class ErrorEventQueue {
  public:
    static constexpr size_t kCapacity = 64;

    // False (and counted as dropped) when the queue is full.
    bool push(const ErrorEvent& event) {
        if (events_.size() >= kCapacity) {
            ++dropped_;
            return false;
        }
        events_.push_back(event);
        return true;
    }
    // The oldest event, taken from the queue.
    std::optional<ErrorEvent> pop() {
        if (events_.empty()) {
            return std::nullopt;
        }
        const ErrorEvent event = events_.front();
        events_.pop_front();
        return event;
    }
    void clear() { events_.clear(); }

    const std::deque<ErrorEvent>& events() const { return events_; }
    // Events dropped because the queue was full, since the board server started.
    uint64_t dropped() const { return dropped_; }

  private:
    std::deque<ErrorEvent> events_;
    uint64_t dropped_ = 0;
};

}  // namespace sentrim::board
