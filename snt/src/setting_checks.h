// What the threshold and settings exports refuse before they look at their session, so that a
// value is refused alike on the local board and over a session.
#pragma once

#include <cstdint>

namespace sentrim::snt {

// Limits to be switched on must both convert to raw values the firmware can keep (raw_limits.h),
// with the process's current voltage reference. With `enable` 0 they are not examined.
bool limitsAcceptable(uint32_t identifier, int32_t enable, int32_t firstLimit, int32_t secondLimit);

// -1 (checking off) or 0 to 127 degrees Celsius.
bool thermalThresholdAcceptable(int32_t threshold);

// Mode 1 needs a time of at least 3 (compared as unsigned).
bool watchdogSettingAcceptable(int32_t watchdogMode, int32_t watchdogTime);

}  // namespace sentrim::snt
