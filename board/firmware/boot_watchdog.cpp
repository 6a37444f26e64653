/*
 * Turns the watchdog words of a parameter record into an outcome and, for kStart, the preloads of
 * both stages.
 */
#include "boot_watchdog.h"

#include "sentrim/platform/byte_order.h"
#include "watchdog.h"

namespace sentrim::board {

BootWatchdog bootWatchdog(const ParameterRecord& record) {
    using sentrim::platform::loadLe32;
    BootWatchdog setting;
    // Filled in before the mode is tested, so the time is reported for every outcome.
    setting.seconds = loadLe32(record.data() + parameter_offsets::kWatchdogTime);
    if (loadLe32(record.data() + parameter_offsets::kWatchdogMode) != 1) {
        return setting;
    }
    if (setting.seconds < BootWatchdog::kMinSeconds) {
        setting.outcome = BootWatchdog::Outcome::kTooShort;
        return setting;
    }
    if (setting.seconds > BootWatchdog::kMaxSeconds) {
        setting.outcome = BootWatchdog::Outcome::kTooLong;
        return setting;
    }
    // The range checks come first and keep this product small: 2097 s gives 2,097,000 ticks,
    // 1,048,500 for each stage.
    const uint32_t ticks = setting.seconds * 1000;
    setting.preload1 = (ticks + 1) / 2;
    setting.preload2 = ticks - setting.preload1;
    static_assert(BootWatchdog::kMaxSeconds * 1000 <= 2 * Watchdog::kPreloadMax);
    setting.outcome = BootWatchdog::Outcome::kStart;
    return setting;
}

}  // namespace sentrim::board
