#include "sensor_raw_values.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "sensor_conversion.h"

namespace sentrim::board {
namespace {

using sentrim::kbio::convertSensorValue;
using sentrim::kbio::kFanIdentifierBase;
using sentrim::kbio::kRawToPhysical;
using sentrim::kbio::kVoltageIdentifierBase;

constexpr uint32_t kFastestCount = 1;
constexpr uint32_t kSlowestCount = 0xFFFE;
constexpr uint32_t kHighestRailRaw = 0xFFFF;

// The library's raw-to-physical conversion of a known identifier.
int64_t converted(uint32_t identifier, uint32_t raw, uint32_t reference) {
    int32_t result = 0;
    convertSensorValue(identifier, static_cast<int32_t>(raw), result, kRawToPhysical, reference);
    return result;
}

// The raw value in [lowest, highest] whose conversion comes closest to `target`, for a
// conversion that is monotone (rising or falling) over that range.
template <typename Conversion>
uint32_t closestRaw(uint32_t lowest, uint32_t highest, int64_t target, Conversion convert) {
    const bool rising = convert(lowest) <= convert(highest);
    const auto reached = [&](uint32_t raw) {
        return rising ? convert(raw) >= target : convert(raw) <= target;
    };
    // First raw value whose conversion has reached the target, or `highest` if none has.
    uint32_t low = lowest;
    uint32_t high = highest;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (reached(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    const auto distance = [&](uint32_t raw) { return std::abs(convert(raw) - target); };
    if (low > lowest && distance(low - 1) <= distance(low)) {
        return low - 1;
    }
    return low;
}

// Whether `raw`, the closest raw value in [lowest, highest] to `target`, carries it: the target
// lies no farther from its conversion than the conversion's step to a neighbouring raw value.
template <typename Conversion>
bool carries(uint32_t lowest, uint32_t highest, uint32_t raw, int64_t target, Conversion convert) {
    const int64_t shown = convert(raw);
    int64_t step = 0;
    if (raw > lowest) {
        step = std::max(step, std::abs(convert(raw - 1) - shown));
    }
    if (raw < highest) {
        step = std::max(step, std::abs(convert(raw + 1) - shown));
    }
    return std::abs(shown - target) <= step;
}

}  // namespace

bool isVoltageSelector(uint32_t selector) {
    return std::has_single_bit(selector) && selector <= kHighestSelector;
}

bool needsReference(uint32_t selector) {
    return selector == 2 || selector == 8;
}

uint32_t thermalRaw(int celsius) {
    const auto byte = static_cast<int8_t>(std::clamp(celsius, -128, 127));
    return static_cast<uint8_t>(byte);
}

uint32_t fanCount(uint32_t driverFan, int rpm) {
    const uint32_t identifier = kFanIdentifierBase + driverFan;
    const uint32_t running = closestRaw(kFastestCount, kSlowestCount, rpm, [&](uint32_t count) {
        return converted(identifier, count, 0);
    });
    const bool stoppedIsCloser =
        std::abs(int64_t{rpm}) < std::abs(converted(identifier, running, 0) - rpm);
    return stoppedIsCloser ? kStoppedFanCount : running;
}

uint32_t railRaw(uint32_t selector, int millivolts, uint32_t reference) {
    const uint32_t identifier = kVoltageIdentifierBase + selector;
    return closestRaw(0, kHighestRailRaw, millivolts,
                      [&](uint32_t raw) { return converted(identifier, raw, reference); });
}

int64_t railMillivolts(uint32_t selector, uint32_t raw, uint32_t reference) {
    return converted(kVoltageIdentifierBase + selector, raw, reference);
}

std::optional<uint32_t> thermalRawWithin(int celsius) {
    if (celsius < -128 || celsius > 127) {
        return std::nullopt;
    }
    return thermalRaw(celsius);
}

std::optional<uint32_t> fanCountWithin(uint32_t driverFan, int rpm) {
    const uint32_t count = fanCount(driverFan, rpm);
    if (count == kStoppedFanCount) {
        return count;  // closer to standing still than to any count: no speed is out of reach
    }
    const uint32_t identifier = kFanIdentifierBase + driverFan;
    const bool carried = carries(kFastestCount, kSlowestCount, count, rpm,
                                 [&](uint32_t raw) { return converted(identifier, raw, 0); });
    return carried ? std::optional(count) : std::nullopt;
}

std::optional<uint32_t> railRawWithin(uint32_t selector, int millivolts, uint32_t reference) {
    const uint32_t raw = railRaw(selector, millivolts, reference);
    const uint32_t identifier = kVoltageIdentifierBase + selector;
    const bool carried = carries(0, kHighestRailRaw, raw, millivolts, [&](uint32_t value) {
        return converted(identifier, value, reference);
    });
    return carried ? std::optional(raw) : std::nullopt;
}

}  // namespace sentrim::board
