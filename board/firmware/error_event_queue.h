// The driver's queue of board error events that arrived while nobody waited for one: at most
// kCapacity events, oldest first, each with the board time it was raised at; an event that finds
// the queue full is dropped and counted. A pure model: who waits, and how an event reaches a
// waiter, is the driver's (board_error_events.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "error_event_words.h"

namespace sentrim::board {

using ErrorEvent = sentrim::formats::ErrorEventWords;

// An event as the board raised it: its words and the board's time then.
struct RaisedErrorEvent {
    ErrorEvent event;
    std::chrono::system_clock::time_point raised;
};

class ErrorEventQueue {
  public:
    static constexpr size_t kCapacity = 64;

    // False (and counted as dropped) when the queue is full.
    bool push(const RaisedErrorEvent& event) {
        if (events_.size() >= kCapacity) {
            ++dropped_;
            return false;
        }
        events_.push_back(event);
        return true;
    }
    // The oldest event, taken from the queue.
    std::optional<RaisedErrorEvent> pop() {
        if (events_.empty()) {
            return std::nullopt;
        }
        const RaisedErrorEvent event = events_.front();
        events_.pop_front();
        return event;
    }
    void clear() { events_.clear(); }

    const std::deque<RaisedErrorEvent>& events() const { return events_; }
    // Events dropped because the queue was full, since the board server started.
    uint64_t dropped() const { return dropped_; }

  private:
    std::deque<RaisedErrorEvent> events_;
    uint64_t dropped_ = 0;
};

}  // namespace sentrim::board
