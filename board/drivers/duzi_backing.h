// What the DUZI1 watchdog drives outside the board. A board served from a machine's own hardware
// backs its watchdog with the machine's watchdog device, so that the machine is reset where the
// board would be; a simulated board has no backing. The backing is told the watchdog's whole
// state after every request and every stage end, and decides for itself what its device needs.
#pragma once

#include "board_clock.h"
#include "watchdog.h"

namespace sentrim::board {

class DuziBacking {
  public:
    virtual ~DuziBacking() = default;

    // Brings the device in line with `model` at board time `now`. 0 when it follows; otherwise
    // the errno value the request that brought this state fails with, and the device is left as
    // it was (the watchdog then takes back the request's change).
    virtual int follow(const Watchdog& model, BoardClock::TimePoint now) = 0;
    // Stage two ran out with the reboot output enabled: the device is to reset the machine.
    virtual void boardReset() = 0;
};

}  // namespace sentrim::board
