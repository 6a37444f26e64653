// The log key is pressed twice in quick succession to reach the logging question; a single press
// does nothing.
#pragma once

#include <cstdint>
#include <optional>

namespace sentrim::app {

// Pairs the presses of the log key.
class LogKeyPairing {
  public:
    // Two presses less than this many milliseconds apart make a pair.
    static constexpr uint32_t kPairWindowMs = 500;

    // One press of the log key at `t` (milliseconds since start-up, 32-bit wrapping). True when
    // it is the second press of a pair (t minus the remembered press, as an unsigned 32-bit
    // difference, is below kPairWindowMs); the pair is then forgotten, so the next press starts
    // a new one. Otherwise `t` is remembered as the first press and false is returned.
    bool press(uint32_t t);

  private:
    std::optional<uint32_t> firstPress_;
};

// Milliseconds of a steady clock, as a 32-bit counter that wraps around after about 49.7 days.
uint32_t millisecondTick();

}  // namespace sentrim::app
