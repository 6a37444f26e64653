/*
 * Matches error events with the requests that wait for them, using one queue for each. raise()
 * hands an event to the first wait that takes it, and wait() takes a queued event or keeps the
 * request. Through these two, an event is queued only when no wait is left, and a wait is kept
 * only when no event is queued.
 */
#include "board_error_events.h"

#include <algorithm>
#include <array>

#include "request_words.h"

namespace sentrim::board {

DriverReply BoardErrorEvents::eventReply(const RaisedErrorEvent& raised, uint32_t capacity) {
    const auto seconds =
        std::chrono::floor<std::chrono::seconds>(raised.raised.time_since_epoch()).count();
    // The two halves below are cut from an unsigned value; a time of -1 s becomes two words of
    // 0xFFFFFFFF.
    const auto time = static_cast<uint64_t>(static_cast<int64_t>(seconds));
    const std::array<uint32_t, 4> words = {raised.event.word0, raised.event.word1,
                                           static_cast<uint32_t>(time),
                                           static_cast<uint32_t>(time >> 32)};
    // Room for 12 bytes gives 2 words (8 bytes); room for 16 gives all 4.
    const size_t count = capacity >= kTimedSize ? 4 : 2;
    return wordsReply(std::span(words).first(count), static_cast<uint32_t>(count * 4));
}

void BoardErrorEvents::raise(const ErrorEvent& event) {
    const RaisedErrorEvent raised{event, clock_()};
    // A wait whose process has gone (before the server noticed its connection close) cannot
    // take the event: the next one does, or the queue.
    while (!waits_.empty()) {
        const PendingRequest waiter = waits_.front();
        waits_.pop_front();
        if (waiter.complete(eventReply(raised, waiter.outputCapacity()))) {
            ++delivered_;
            return;
        }
    }
    queue_.push(raised);
}

std::optional<DriverReply> BoardErrorEvents::wait(const PendingRequest& pending) {
    // Checked before the queue is touched, so a wait with too little room does not use up an
    // event.
    if (pending.outputCapacity() < kWordsSize) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    if (const std::optional<RaisedErrorEvent> event = queue_.pop()) {
        ++delivered_;
        return eventReply(*event, pending.outputCapacity());
    }
    waits_.push_back(pending);
    return std::nullopt;
}

size_t BoardErrorEvents::cancelWaits() {
    std::deque<PendingRequest> cancelled;
    // With the member emptied first, completing a wait cannot disturb the loop, and a wait kept
    // meanwhile is not cancelled.
    cancelled.swap(waits_);
    for (const PendingRequest& waiter : cancelled) {
        waiter.complete(DriverReply::failure(ECANCELED));
    }
    return cancelled.size();
}

void BoardErrorEvents::forget(const PendingRequest& pending) {
    // Changes nothing when the wait has already been answered or cancelled.
    waits_.erase(std::remove(waits_.begin(), waits_.end(), pending), waits_.end());
}

}  // namespace sentrim::board
