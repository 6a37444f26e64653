#include "limit_scale.h"

#include <algorithm>

#include "kbio_api.h"
#include "sensor_conversion.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/snt/threshold_places.h"

namespace sentrim::readings {

namespace {

using kbio::convertSensorValue;
using kbio::kFanIdentifierBase;
using kbio::kPhysicalToRaw;
using kbio::kRawToPhysical;
using kbio::kVoltageIdentifierBase;

constexpr uint32_t kReferenceIdentifier = kVoltageIdentifierBase + 16;
constexpr uint32_t kLargestReading = 0xFFFF;  // a voltage reading is a 16-bit word

// How the limit-scale conversion of an identifier behaves over the values it is meant for: the
// values from `lowest` to `highest`, over which key(value) never falls. The key is the raw value
// (a fan's negated, as its raw value falls while the speed rises).
struct Scale {
    int64_t lowest = 0;
    int64_t highest = 0;
    bool falling = false;    // fans
    bool signedRaw = false;  // the negative rails' raw result may be below 0
};

std::optional<Scale> scaleOf(uint32_t identifier) {
    switch (identifier) {
        case kFanIdentifierBase + 0:
        case kFanIdentifierBase + 1:
        case kFanIdentifierBase + 2:
        case kFanIdentifierBase + 4:
            // 240000 divided by the speed: raw 1 at 240000 rpm, 0 above it.
            return Scale{1, 240000, true, false};
        case kVoltageIdentifierBase + 2:
        case kVoltageIdentifierBase + 8:
            // The millivolts plus an offset, scaled: every 32-bit value in order.
            return Scale{INT32_MIN, INT32_MAX, false, true};
        case kVoltageIdentifierBase + 1:
        case kVoltageIdentifierBase + 4:
        case kVoltageIdentifierBase + 16:
        case kVoltageIdentifierBase + 32:
        case kVoltageIdentifierBase + 64:
        case kVoltageIdentifierBase + 128:
        case kVoltageIdentifierBase + 256:
        case kVoltageIdentifierBase + 512:
            // The millivolts shifted left by 8 bits: in order while the shift keeps every bit.
            return Scale{0, (int64_t{1} << 24) - 1, false, false};
        default:
            return std::nullopt;
    }
}

// The limit-scale raw value of `value` as the scale orders it.
int64_t keyOf(uint32_t identifier, const Scale& scale, int64_t value, uint32_t reference) {
    int32_t raw = 0;
    convertSensorValue(identifier, static_cast<int32_t>(value), raw, kPhysicalToRaw, reference);
    if (scale.falling) {
        return -int64_t{static_cast<uint32_t>(raw)};
    }
    return scale.signedRaw ? int64_t{raw} : int64_t{static_cast<uint32_t>(raw)};
}

int64_t keyOfRaw(const Scale& scale, uint32_t raw) {
    if (scale.falling) {
        return -int64_t{raw};
    }
    return scale.signedRaw ? int64_t{static_cast<int32_t>(raw)} : int64_t{raw};
}

// The first value of the scale whose key is at least `key`; empty when there is none.
std::optional<int64_t> firstAtLeast(uint32_t identifier, const Scale& scale, int64_t key,
                                    uint32_t reference) {
    int64_t low = scale.lowest;
    int64_t high = scale.highest + 1;  // high: no value below it found with the key yet
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (keyOf(identifier, scale, middle, reference) >= key) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    if (low > scale.highest) {
        return std::nullopt;
    }
    return low;
}

// The values from the first whose key is at least `from` to the last whose key is below `to`.
std::optional<LimitStep> valuesBetween(uint32_t identifier, const Scale& scale, int64_t from,
                                       int64_t to, uint32_t reference) {
    const std::optional<int64_t> lowest = firstAtLeast(identifier, scale, from, reference);
    if (!lowest || keyOf(identifier, scale, *lowest, reference) >= to) {
        return std::nullopt;
    }
    const std::optional<int64_t> beyond = firstAtLeast(identifier, scale, to, reference);
    const int64_t highest = beyond ? *beyond - 1 : scale.highest;
    return LimitStep{static_cast<int32_t>(*lowest), static_cast<int32_t>(highest)};
}

ShownLimit valueLimit(int32_t value) {
    return ShownLimit{ShownLimit::State::kValue, value};
}

constexpr ShownLimit kNoLimit{ShownLimit::State::kNone, 0};
constexpr ShownLimit kNotRepresentable{ShownLimit::State::kNotRepresentable, 0};

// A stored limit byte at the low or the high edge of its step.
ShownLimit shownLimit(uint32_t identifier, const std::optional<uint32_t>& raw, bool highEdge,
                      uint32_t reference) {
    if (!raw || *raw > kLargestRawLimit) {
        return kNotRepresentable;
    }
    if (*raw == 0) {
        return kNoLimit;
    }
    const std::optional<LimitStep> step = limitStep(identifier, *raw, reference);
    if (!step) {
        return kNotRepresentable;
    }
    return valueLimit(highEdge ? step->highest : step->lowest);
}

uint32_t loadWord(std::span<const uint8_t> record, size_t offset) {
    return platform::loadLe32(record.data() + offset);
}

}  // namespace

uint32_t railIdentifier(int32_t selector) {
    return snt::voltageIdentifier(selector);
}

uint32_t fanIdentifier(int32_t fan) {
    return snt::fanIdentifier(fan);
}

std::optional<LimitStep> limitStep(uint32_t identifier, uint32_t raw, uint32_t reference) {
    const std::optional<Scale> scale = scaleOf(identifier);
    if (!scale) {
        return std::nullopt;
    }
    const int64_t key = keyOfRaw(*scale, raw);
    return valuesBetween(identifier, *scale, key, key + 1, reference);
}

std::optional<uint32_t> storedRaw(uint32_t identifier, int32_t value, uint32_t reference) {
    int32_t converted = 0;
    if (!convertSensorValue(identifier, value, converted, kPhysicalToRaw, reference)) {
        return std::nullopt;
    }
    const auto raw = static_cast<uint32_t>(converted);
    if (raw > kLargestRawLimit || (value != 0 && raw == 0)) {
        return std::nullopt;
    }
    return raw;
}

std::optional<LimitStep> storableRange(uint32_t identifier, uint32_t reference) {
    const std::optional<Scale> scale = scaleOf(identifier);
    if (!scale) {
        return std::nullopt;
    }
    // Raw 1 to 255 in the scale's order.
    const int64_t from = scale->falling ? -int64_t{kLargestRawLimit} : 1;
    const int64_t to = scale->falling ? 0 : int64_t{kLargestRawLimit} + 1;
    return valuesBetween(identifier, *scale, from, to, reference);
}

std::optional<uint32_t> rawOfGetterValue(uint32_t identifier, int32_t value, uint32_t reference) {
    std::optional<uint32_t> found;
    for (uint32_t raw = 0; raw <= kLargestRawLimit; ++raw) {
        int32_t physical = 0;
        if (!convertSensorValue(identifier, static_cast<int32_t>(raw), physical, kRawToPhysical,
                                reference)) {
            return std::nullopt;
        }
        if (physical == value) {
            if (found) {
                return std::nullopt;  // more than one byte reads the same
            }
            found = raw;
        }
    }
    return found;
}

std::optional<uint32_t> referenceOfMillivolts(int32_t millivolts) {
    for (uint32_t raw = 0; raw <= kLargestReading; ++raw) {
        int32_t physical = 0;
        convertSensorValue(kReferenceIdentifier, static_cast<int32_t>(raw), physical,
                           kRawToPhysical, 0);
        if (physical == millivolts) {
            return raw;
        }
    }
    return std::nullopt;
}

ShownLimits railLimits(int32_t selector, const RawLimits& raw, uint32_t reference) {
    const uint32_t identifier = railIdentifier(selector);
    ShownLimits shown;
    shown.enabled = raw.enable == 1;
    if (!raw.first || !raw.second) {
        // Which one is lower cannot be told.
        shown.first = shownLimit(identifier, raw.first, false, reference);
        shown.second = shownLimit(identifier, raw.second, false, reference);
        shown.lower = kNotRepresentable;
        shown.upper = kNotRepresentable;
        return shown;
    }
    const uint32_t first = *raw.first;
    const uint32_t second = *raw.second;
    // The firmware's roles: a limit of 0 is no limit, so a single other one is both.
    const uint32_t lowerRaw = first == 0 ? second : second == 0 ? first : std::min(first, second);
    const uint32_t upperRaw = std::max(first, second);
    shown.first = shownLimit(identifier, first, first != lowerRaw, reference);
    shown.second = shownLimit(identifier, second, second != lowerRaw, reference);
    shown.lower = shownLimit(identifier, lowerRaw, false, reference);
    shown.upper = shownLimit(identifier, upperRaw, true, reference);
    return shown;
}

ShownLimits fanLimits(int32_t fan, const RawLimits& raw) {
    const uint32_t identifier = fanIdentifier(fan);
    ShownLimits shown;
    shown.enabled = raw.enable == 1;
    // A fan's limits do not depend on the reference, and every limit shows its lowest speed.
    shown.first = shownLimit(identifier, raw.first, false, 0);
    shown.second = shownLimit(identifier, raw.second, false, 0);
    if (!raw.first || !raw.second) {
        shown.lower = kNotRepresentable;
        shown.upper = kNotRepresentable;
        return shown;
    }
    // The slower limit (the larger raw value) alarms.
    const bool firstAlarms = *raw.first >= *raw.second;
    shown.lower = firstAlarms ? shown.first : shown.second;
    shown.upper = firstAlarms ? shown.second : shown.first;
    return shown;
}

ShownAlarm shownAlarm(uint32_t identifier, bool fan, uint32_t rawReading, uint32_t rawLimit,
                      uint32_t reference) {
    // Below its limit: a fan slower than it (a stopped fan reads raw 0), a rail under it.
    const bool below = fan ? rawReading == 0 || rawReading > rawLimit : rawReading < rawLimit;
    ShownAlarm alarm;
    alarm.limit = shownLimit(identifier, rawLimit, !below, reference);
    if (fan && rawReading == 0) {
        alarm.reading = valueLimit(0);
    } else if (const std::optional<LimitStep> step = limitStep(identifier, rawReading, reference)) {
        alarm.reading = valueLimit(below ? step->highest : step->lowest);
    } else {
        alarm.reading = kNotRepresentable;
    }
    return alarm;
}

std::optional<size_t> railBlockOffset(int32_t selector) {
    const std::optional<snt::LimitBlock> block = snt::voltageBlock(selector);
    return block ? std::optional<size_t>(block->offset) : std::nullopt;
}

std::optional<size_t> fanBlockOffset(int32_t fan) {
    const std::optional<snt::LimitBlock> block = snt::fanBlock(fan);
    return block ? std::optional<size_t>(block->offset) : std::nullopt;
}

RawLimits rawLimitsAt(std::span<const uint8_t> record, size_t offset) {
    if (offset > record.size() || record.size() - offset < KBIO_THRESHOLD_BLOCK_SIZE) {
        return RawLimits{};
    }
    return RawLimits{loadWord(record, offset + KBIO_THRESHOLD_ENABLE),
                     loadWord(record, offset + KBIO_THRESHOLD_FIRST_LIMIT),
                     loadWord(record, offset + KBIO_THRESHOLD_SECOND_LIMIT)};
}

}  // namespace sentrim::readings
