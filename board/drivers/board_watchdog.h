// The watchdog on the board: the model (watchdog.h) on the board clock, with the notification
// event the DUZI1 driver was handed. A timer of the board clock stands at the end of the running
// stage, so stages run out when board time reaches them, whether it is stepped or runs with the
// host clock; every request brings the watchdog to board time first. A backing (duzi_backing.h),
// when there is one, follows every change.
#pragma once

#include <cstdint>
#include <optional>

#include "board_clock.h"
#include "duzi_backing.h"
#include "unique_descriptor.h"
#include "watchdog.h"

namespace sentrim::board {

class BoardWatchdog {
  public:
    explicit BoardWatchdog(BoardClock& clock) : clock_(clock) {}
    ~BoardWatchdog() { disarm(); }
    BoardWatchdog(const BoardWatchdog&) = delete;
    BoardWatchdog& operator=(const BoardWatchdog&) = delete;

    Watchdog& model() { return model_; }
    const Watchdog& model() const { return model_; }
    BoardClock::TimePoint now() const { return clock_.now(); }

    // Runs out the stages that ended by board time, signals what they raised and sets the timer
    // for the end of the running stage. Called before and after every change of the model.
    void settle();
    // Stage one runs out now; false when stage one is not running.
    bool fireStageOne();

    // The device outside the board that follows the watchdog; null: none. It must outlive the
    // watchdog's use of it.
    void setBacking(DuziBacking* backing) { backing_ = backing; }
    // Asks the backing to follow the model as it is now: 0, or the errno value with which the
    // request that changed the model is refused (the caller then takes the change back).
    int follow();

    // The event the driver signals when stage one runs out (an eventfd); replaces an earlier one.
    void setNotification(UniqueDescriptor event) { notification_ = std::move(event); }
    bool hasNotification() const { return static_cast<bool>(notification_); }
    // Adds `count` to the notification event without ever blocking; false without an event or
    // when it cannot take the count now.
    bool notify(uint64_t count);

    // Totals since the board server started: notifications signalled, board resets.
    uint64_t notified() const { return notified_; }
    uint64_t boardResets() const { return boardResets_; }

    // Whether the DUZI1 device exists (the control channel may take it away).
    bool present = true;

  private:
    void apply(const Watchdog::Events& events);
    void disarm();

    BoardClock& clock_;
    Watchdog model_;
    UniqueDescriptor notification_;
    std::optional<BoardClock::TimerId> timer_;
    DuziBacking* backing_ = nullptr;
    uint64_t notified_ = 0;
    uint64_t boardResets_ = 0;
};

}  // namespace sentrim::board
