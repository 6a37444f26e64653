#include "board_watchdog.h"

#include <poll.h>
#include <unistd.h>

namespace sentrim::board {

void BoardWatchdog::apply(const Watchdog::Events& events) {
    if (events.notifications > 0) {
        notify(events.notifications);
    }
    boardResets_ += events.boardResets;
    if (events.boardResets > 0 && backing_ != nullptr) {
        backing_->boardReset();
    }
}

int BoardWatchdog::follow() {
    return backing_ != nullptr ? backing_->follow(model_, clock_.now()) : 0;
}

void BoardWatchdog::disarm() {
    if (timer_) {
        clock_.cancel(*timer_);
        timer_.reset();
    }
}

void BoardWatchdog::settle() {
    apply(model_.advance(clock_.now()));
    // A stage that ran out is not a request: there is nothing to take back.
    static_cast<void>(follow());
    disarm();
    if (const std::optional<BoardClock::TimePoint> end = model_.stageEnd()) {
        timer_ = clock_.schedule(*end, [this] {
            timer_.reset();  // the clock has let go of it
            settle();
        });
    }
}

bool BoardWatchdog::fireStageOne() {
    const std::optional<Watchdog::Events> events = model_.fireStageOne(clock_.now());
    if (events) {
        apply(*events);
    }
    settle();
    return events.has_value();
}

bool BoardWatchdog::notify(uint64_t count) {
    if (!notification_) {
        return false;
    }
    // The client shares the event; a counter it filled up must not stop the board.
    pollfd ready{notification_.get(), POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
        return false;
    }
    if (::write(notification_.get(), &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        return false;
    }
    notified_ += count;
    return true;
}

}  // namespace sentrim::board
