/*
 * Accepts or refuses proposed setting values before any back-end is chosen.
 */
#include "setting_checks.h"

#include "raw_limits.h"

namespace sentrim::snt {

bool limitsAcceptable(uint32_t identifier, int32_t enable, int32_t firstLimit,
                      int32_t secondLimit) {
    return enable == 0 || rawLimits(identifier, firstLimit, secondLimit).has_value();
}

bool thermalThresholdAcceptable(int32_t threshold) {
    return threshold >= -1 && threshold <= 127;
}

bool watchdogSettingAcceptable(int32_t watchdogMode, int32_t watchdogTime) {
    // In mode 1 a time of 2 is refused, while -1 compares as 4294967295 and passes.
    return watchdogMode != 1 || static_cast<uint32_t>(watchdogTime) >= 3;
}

}  // namespace sentrim::snt
