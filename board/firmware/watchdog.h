// The board's two-stage watchdog, as the DUZI1 driver drives it. A pure model: configuration and
// counter state, no I/O; time comes in as board-clock time points and the stages run out only
// when advance() (or fireStageOne()) is called with a time past their end.
//
// Counting: the prescaler gives the tick (1 kHz: 1 ms, 1 MHz: 1 us). Enabling loads stage one
// with preload 1 ticks; when it runs out, the stage-one status is set, the notification is
// raised (when routed to the interrupt) and stage two starts with preload 2 ticks — or, in
// free-running mode, stage one starts again and stage two never runs. When stage two runs out,
// the time-out status is set and the board is reset (the watchdog back to power-up) unless the
// reboot output is disabled; then the watchdog stops and the buzzer sounds instead. A ping
// reloads stage one (from either stage). The lock freezes the configuration (preloads,
// prescaler, mode, output, routing, interrupt line, enable and disable) until the next reset.
// The time-out status survives the reset until it is read with the clearing selector.
//
// Changed preloads and prescaler apply from the next load of a stage; the stage running keeps
// its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "board_clock.h"

namespace sentrim::board {

class Watchdog {
  public:
    using TimePoint = BoardClock::TimePoint;
    using Duration = std::chrono::nanoseconds;

    static constexpr uint32_t kPreloadMax = 0xFFFFF;  // 20 bits
    static constexpr uint32_t kIrqLineMax = 15;

    enum class Prescaler : uint32_t { k1kHz = 0, k1MHz = 1 };
    enum class Mode : uint32_t { kWatchdog = 0, kFreeRunning = 1 };
    enum class Routing : uint32_t { kInterrupt = 0, kSmi = 2, kNone = 3 };
    enum class Stage : uint16_t { kStopped = 0, kOne = 1, kTwo = 2 };
    // The outcome of a configuration change.
    enum class Result { kDone, kBadValue, kLocked };

    // What happened while the watchdog was moved on.
    struct Events {
        uint64_t notifications = 0;  // stage-one expiries routed to the interrupt
        uint64_t boardResets = 0;    // stage-two expiries with the reboot output enabled
    };

    // Power-up: stopped, unlocked, both preloads kPreloadMax, 1 kHz, watchdog mode, reboot
    // output enabled, routed to the interrupt (line 0), no interrupt connected.
    Watchdog() = default;

    // Back to power-up, keeping the time-out status.
    void reset();

    Result setPreloads(uint32_t preload1, uint32_t preload2);
    Result setPrescaler(uint32_t value);
    Result setMode(uint32_t value);
    Result setOutputEnable(uint32_t value);
    Result setRouting(uint32_t value);
    Result setIrqLine(uint32_t line);
    // Starts stage one when stopped; a running watchdog keeps counting.
    Result enable(TimePoint now);
    Result disable();
    // Reloads stage one while running; nothing happens when stopped.
    void ping(TimePoint now);
    void lock() { locked_ = true; }
    void connectInterrupt() { interruptConnected_ = true; }
    void killBuzzer() { buzzer_ = false; }

    // Runs out every stage whose end is not after `now`.
    Events advance(TimePoint now);
    // Stage one runs out at `now` (after advancing to it); nullopt when stage one is not running.
    std::optional<Events> fireStageOne(TimePoint now);
    // The end of the running stage; nullopt when stopped.
    std::optional<TimePoint> stageEnd() const;

    // Ticks left in the running stage (a started tick counts); 0 when stopped.
    uint32_t downCount(TimePoint now) const;
    // Selector 1 = preload 1, 2 = preload 2; nullopt for another selector.
    std::optional<uint32_t> preload(uint32_t selector) const;
    // Selector 0 reads the status, 1 reads and clears it; nullopt for another selector.
    std::optional<uint32_t> readTimeOutStatus(uint32_t selector);
    std::optional<uint32_t> readStageOneStatus(uint32_t selector);

    // The status words of the status request. Configuration: bit 0 running, 1 locked, 2 reboot
    // output enabled, 3 free-running, 4 1 MHz ticks, 5 interrupt connected, bits 8-9 the routing
    // value, bits 12-15 the interrupt line. Stage: 0 stopped, 1 stage one, 2 stage two. Flags:
    // bit 0 stage-one status, 1 time-out status, 2 buzzer sounding.
    uint16_t configurationWord() const;
    uint16_t stageWord() const { return static_cast<uint16_t>(stage_); }
    uint16_t flagsWord() const;

    Stage stage() const { return stage_; }
    Prescaler prescaler() const { return prescaler_; }
    Mode mode() const { return mode_; }
    Routing routing() const { return routing_; }
    bool outputEnabled() const { return outputEnabled_; }
    bool locked() const { return locked_; }
    bool interruptConnected() const { return interruptConnected_; }
    uint32_t irqLine() const { return irqLine_; }
    bool stageOneStatus() const { return stageOneStatus_; }
    bool timeOutStatus() const { return timeOutStatus_; }
    bool buzzer() const { return buzzer_; }

  private:
    Duration tick() const;
    void load(Stage stage, TimePoint start);
    // The running stage runs out at its end.
    void expire(Events& events, TimePoint now);
    std::optional<uint32_t> readFlag(bool& flag, uint32_t selector);

    uint32_t preload1_ = kPreloadMax;
    uint32_t preload2_ = kPreloadMax;
    Prescaler prescaler_ = Prescaler::k1kHz;
    Mode mode_ = Mode::kWatchdog;
    Routing routing_ = Routing::kInterrupt;
    uint32_t irqLine_ = 0;
    bool outputEnabled_ = true;
    bool locked_ = false;
    bool interruptConnected_ = false;
    bool stageOneStatus_ = false;
    bool timeOutStatus_ = false;
    bool buzzer_ = false;

    Stage stage_ = Stage::kStopped;
    TimePoint stageEnd_{};
    Duration stageTick_{};
    Duration stageLength_{};
};

}  // namespace sentrim::board
