// The board's one clock: every timed model reads it (the real-time clock) or is moved on by it
// (sensor drift, disk temperatures), and timers run on it. Board time is the source's time plus
// the total of every step; the daemon's source is the host's clock, so the board runs in real
// time, and tests step it (or give a source that stands still) so that nothing waits in real
// time. A pure model: no threads, no I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace sentrim::board {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

class BoardClock {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    using TimerId = uint64_t;

    // An empty source falls back to the system clock.
    explicit BoardClock(WallClock source) : source_(std::move(source)) {}

    TimePoint now() const {
        return (source_ ? source_() : std::chrono::system_clock::now()) + stepped_;
    }
    // Moves board time on by `step` (negative steps are ignored).
    void step(std::chrono::milliseconds step) {
        if (step > std::chrono::milliseconds::zero()) {
            stepped_ += step;
        }
    }
    std::chrono::milliseconds stepped() const { return stepped_; }

    // Says, when a timer is due, whether running it late changes nothing anyone could see.
    using CanWait = std::function<bool()>;

    // Runs `action` once board time has reached `due` (at the next runDueTimers()). A timer
    // with `canWait` may run late while canWait() holds: it wakes nobody (nextWake() passes it
    // over) and runs when the board is next moved on for another reason.
    TimerId schedule(TimePoint due, std::function<void()> action, CanWait canWait = {}) {
        const TimerId id = nextId_++;
        timers_.emplace(std::make_pair(due, id), Timer{std::move(action), std::move(canWait)});
        return id;
    }
    void cancel(TimerId id) {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->first.second == id) {
                timers_.erase(it);
                return;
            }
        }
    }
    // Runs the due timers in the order of their due times; a timer scheduled by one of them runs
    // in the same call when it is due too.
    void runDueTimers() {
        const TimePoint current = now();
        while (!timers_.empty() && timers_.begin()->first.first <= current) {
            std::function<void()> action = std::move(timers_.begin()->second.action);
            timers_.erase(timers_.begin());
            action();
        }
    }
    size_t timerCount() const { return timers_.size(); }
    // When the earliest timer is due; nullopt when none is set.
    std::optional<TimePoint> nextDue() const {
        return timers_.empty() ? std::nullopt : std::optional(timers_.begin()->first.first);
    }
    // When the earliest timer that cannot wait is due: when whoever runs the timers must wake.
    std::optional<TimePoint> nextWake() const {
        for (const auto& [key, timer] : timers_) {
            if (!timer.canWait || !timer.canWait()) {
                return key.first;
            }
        }
        return std::nullopt;
    }

  private:
    struct Timer {
        std::function<void()> action;
        CanWait canWait;
    };

    WallClock source_;
    std::chrono::milliseconds stepped_{0};
    std::map<std::pair<TimePoint, TimerId>, Timer> timers_;
    TimerId nextId_ = 1;
};

}  // namespace sentrim::board
