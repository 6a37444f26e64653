/*
 * Tells a double press of the log key from single ones by the tick at each press.
 */
#include "log_key_pairing.h"

#include <chrono>

namespace sentrim::app {

bool LogKeyPairing::press(uint32_t t) {
    // Unsigned subtraction survives the wrap: 4294967200 followed by 100 gives 196, still a pair.
    if (firstPress_ && static_cast<uint32_t>(t - *firstPress_) < kPairWindowMs) {
        firstPress_.reset();
        return true;
    }
    firstPress_ = t;
    return false;
}

uint32_t millisecondTick() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart);
    return static_cast<uint32_t>(milliseconds.count());
}

}  // namespace sentrim::app
