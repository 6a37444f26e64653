#include "watchdog.h"

namespace sentrim::board {

void Watchdog::reset() {
    const bool timeOut = timeOutStatus_;
    *this = Watchdog();
    timeOutStatus_ = timeOut;
}

Watchdog::Result Watchdog::setPreloads(uint32_t preload1, uint32_t preload2) {
    if (locked_) {
        return Result::kLocked;
    }
    if (preload1 == 0 || preload1 > kPreloadMax || preload2 == 0 || preload2 > kPreloadMax) {
        return Result::kBadValue;
    }
    preload1_ = preload1;
    preload2_ = preload2;
    return Result::kDone;
}

Watchdog::Result Watchdog::setPrescaler(uint32_t value) {
    if (locked_) {
        return Result::kLocked;
    }
    if (value != static_cast<uint32_t>(Prescaler::k1kHz) &&
        value != static_cast<uint32_t>(Prescaler::k1MHz)) {
        return Result::kBadValue;
    }
    prescaler_ = static_cast<Prescaler>(value);
    return Result::kDone;
}

Watchdog::Result Watchdog::setMode(uint32_t value) {
    if (locked_) {
        return Result::kLocked;
    }
    if (value != static_cast<uint32_t>(Mode::kWatchdog) &&
        value != static_cast<uint32_t>(Mode::kFreeRunning)) {
        return Result::kBadValue;
    }
    mode_ = static_cast<Mode>(value);
    return Result::kDone;
}

Watchdog::Result Watchdog::setOutputEnable(uint32_t value) {
    if (locked_) {
        return Result::kLocked;
    }
    if (value > 1) {
        return Result::kBadValue;
    }
    outputEnabled_ = value == 1;
    return Result::kDone;
}

Watchdog::Result Watchdog::setRouting(uint32_t value) {
    if (locked_) {
        return Result::kLocked;
    }
    switch (static_cast<Routing>(value)) {
        case Routing::kInterrupt:
        case Routing::kSmi:
        case Routing::kNone:
            routing_ = static_cast<Routing>(value);
            return Result::kDone;
    }
    return Result::kBadValue;
}

Watchdog::Result Watchdog::setIrqLine(uint32_t line) {
    if (locked_) {
        return Result::kLocked;
    }
    if (line > kIrqLineMax) {
        return Result::kBadValue;
    }
    irqLine_ = line;
    return Result::kDone;
}

Watchdog::Result Watchdog::enable(TimePoint now) {
    if (locked_) {
        return Result::kLocked;
    }
    if (stage_ == Stage::kStopped) {
        load(Stage::kOne, now);
    }
    return Result::kDone;
}

Watchdog::Result Watchdog::disable() {
    if (locked_) {
        return Result::kLocked;
    }
    stage_ = Stage::kStopped;
    return Result::kDone;
}

void Watchdog::ping(TimePoint now) {
    if (stage_ != Stage::kStopped) {
        load(Stage::kOne, now);
    }
}

Watchdog::Duration Watchdog::tick() const {
    return prescaler_ == Prescaler::k1MHz ? Duration(std::chrono::microseconds(1))
                                          : Duration(std::chrono::milliseconds(1));
}

void Watchdog::load(Stage stage, TimePoint start) {
    stage_ = stage;
    stageTick_ = tick();
    stageLength_ = stageTick_ * (stage == Stage::kOne ? preload1_ : preload2_);
    stageEnd_ = start + stageLength_;
}

void Watchdog::expire(Events& events, TimePoint now) {
    if (stage_ == Stage::kOne) {
        // In free-running mode stage one restarts at each end; a long step may pass many ends,
        // which are counted at once rather than one by one.
        uint64_t expiries = 1;
        if (mode_ == Mode::kFreeRunning && now > stageEnd_) {
            expiries += static_cast<uint64_t>((now - stageEnd_) / stageLength_);
        }
        stageOneStatus_ = true;
        if (routing_ == Routing::kInterrupt) {
            events.notifications += expiries;
        }
        if (mode_ == Mode::kFreeRunning) {
            stageEnd_ += stageLength_ * static_cast<int64_t>(expiries);
        } else {
            load(Stage::kTwo, stageEnd_);
        }
        return;
    }
    timeOutStatus_ = true;
    if (outputEnabled_) {
        reset();
        ++events.boardResets;
    } else {
        stage_ = Stage::kStopped;
        buzzer_ = true;
    }
}

Watchdog::Events Watchdog::advance(TimePoint now) {
    Events events;
    // At most stage one (all its free-running ends at once) and stage two end in one call.
    while (stage_ != Stage::kStopped && stageEnd_ <= now) {
        expire(events, now);
    }
    return events;
}

std::optional<Watchdog::Events> Watchdog::fireStageOne(TimePoint now) {
    Events events = advance(now);
    if (stage_ != Stage::kOne) {
        return std::nullopt;
    }
    stageEnd_ = now;
    const Events fired = advance(now);
    events.notifications += fired.notifications;
    events.boardResets += fired.boardResets;
    return events;
}

std::optional<Watchdog::TimePoint> Watchdog::stageEnd() const {
    if (stage_ == Stage::kStopped) {
        return std::nullopt;
    }
    return stageEnd_;
}

uint32_t Watchdog::downCount(TimePoint now) const {
    if (stage_ == Stage::kStopped || stageEnd_ <= now) {
        return 0;
    }
    const Duration left = stageEnd_ - now;
    return static_cast<uint32_t>((left + stageTick_ - Duration(1)) / stageTick_);
}

std::optional<uint32_t> Watchdog::preload(uint32_t selector) const {
    switch (selector) {
        case 1:
            return preload1_;
        case 2:
            return preload2_;
        default:
            return std::nullopt;
    }
}

std::optional<uint32_t> Watchdog::readFlag(bool& flag, uint32_t selector) {
    if (selector > 1) {
        return std::nullopt;
    }
    const uint32_t value = flag ? 1 : 0;
    if (selector == 1) {
        flag = false;
    }
    return value;
}

std::optional<uint32_t> Watchdog::readTimeOutStatus(uint32_t selector) {
    return readFlag(timeOutStatus_, selector);
}

std::optional<uint32_t> Watchdog::readStageOneStatus(uint32_t selector) {
    return readFlag(stageOneStatus_, selector);
}

uint16_t Watchdog::configurationWord() const {
    uint16_t word = 0;
    word |= stage_ != Stage::kStopped ? 1u << 0 : 0;
    word |= locked_ ? 1u << 1 : 0;
    word |= outputEnabled_ ? 1u << 2 : 0;
    word |= mode_ == Mode::kFreeRunning ? 1u << 3 : 0;
    word |= prescaler_ == Prescaler::k1MHz ? 1u << 4 : 0;
    word |= interruptConnected_ ? 1u << 5 : 0;
    word |= static_cast<uint16_t>(static_cast<uint32_t>(routing_) << 8);
    word |= static_cast<uint16_t>(irqLine_ << 12);
    return word;
}

uint16_t Watchdog::flagsWord() const {
    return static_cast<uint16_t>((stageOneStatus_ ? 1u : 0u) | (timeOutStatus_ ? 2u : 0u) |
                                 (buzzer_ ? 4u : 0u));
}

}  // namespace sentrim::board
