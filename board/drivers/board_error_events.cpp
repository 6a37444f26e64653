#include "board_error_events.h"

#include <algorithm>
#include <array>

#include "request_words.h"

namespace sentrim::board {

DriverReply BoardErrorEvents::eventReply(const ErrorEvent& event) {
    const std::array<uint32_t, 2> words = {event.word0, event.word1};
    return wordsReply(words, static_cast<uint32_t>(words.size() * 4));
}

void BoardErrorEvents::raise(const ErrorEvent& event) {
    if (waits_.empty()) {
        queue_.push(event);
        return;
    }
    const PendingRequest waiter = waits_.front();
    waits_.pop_front();
    ++delivered_;
    waiter.complete(eventReply(event));
}

std::optional<DriverReply> BoardErrorEvents::wait(const PendingRequest& pending) {
    if (pending.outputCapacity() < 8) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    if (const std::optional<ErrorEvent> event = queue_.pop()) {
        ++delivered_;
        return eventReply(*event);
    }
    waits_.push_back(pending);
    return std::nullopt;
}

size_t BoardErrorEvents::cancelWaits() {
    std::deque<PendingRequest> cancelled;
    cancelled.swap(waits_);
    for (const PendingRequest& waiter : cancelled) {
        waiter.complete(DriverReply::failure(ECANCELED));
    }
    return cancelled.size();
}

void BoardErrorEvents::forget(const PendingRequest& pending) {
    waits_.erase(std::remove(waits_.begin(), waits_.end(), pending), waits_.end());
}

}  // namespace sentrim::board
