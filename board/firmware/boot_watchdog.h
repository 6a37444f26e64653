// The firmware's own use of the watchdog: the parameter record's watchdog words ask it to start
// the board's watchdog when the board comes up, so that a machine whose system never takes the
// watchdog over is reset. A pure model: what the record asks for, no I/O.
//
// Watchdog mode 1 starts the watchdog; the watchdog time is the whole cycle in seconds, from the
// start to the reset: 1 kHz ticks, watchdog mode, the reboot output enabled, and the time split
// between the two stages (stage one the larger half). Whoever takes the watchdog over pings it
// or reconfigures it through the watchdog driver. Any other mode leaves the watchdog stopped. A
// time below 3 seconds, or longer than both stages can count at 1 kHz (2 × 0xFFFFF ms, 2097 s
// whole), leaves it stopped too: the firmware does not start a watchdog it cannot set as asked.
#pragma once

#include <cstdint>

#include "parameter_record.h"

namespace sentrim::board {

struct BootWatchdog {
    enum class Outcome {
        kOff,       // the mode is not 1
        kStart,     // start with the preloads below
        kTooShort,  // mode 1 with a time below kMinSeconds
        kTooLong,   // mode 1 with a time above kMaxSeconds
    };
    static constexpr uint32_t kMinSeconds = 3;
    static constexpr uint32_t kMaxSeconds = 2097;

    Outcome outcome = Outcome::kOff;
    uint32_t seconds = 0;   // the record's watchdog time
    uint32_t preload1 = 0;  // ticks of 1 ms, when starting
    uint32_t preload2 = 0;
};

BootWatchdog bootWatchdog(const ParameterRecord& record);

}  // namespace sentrim::board
