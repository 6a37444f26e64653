// The firmware's raw limit bytes, and the raw readings its error log keeps, in the user's units.
//
// The firmware keeps each rail and fan limit as one raw byte: the conversion from physical units
// to raw (the limit scale) of the value the user set. That conversion truncates, so one raw value
// stands for a whole step of physical values; and the conversion the other way belongs to the
// readings' scale, which is not its inverse. Here a raw value is turned back on the limit scale:
// into the step of values whose conversion gives it back, of which the tools show one edge:
//
//   - a limit shows the edge where the firmware's alarm starts: a lower limit (and a fan's limit)
//     the lowest value of its step, an upper limit the highest. The alarm fires exactly below
//     the one or above the other;
//   - a logged reading shows the edge of its step nearest the limit it passed: a reading below
//     its limit the highest value of its step, one above it the lowest. It lies within one step
//     of the true reading, and on the same side of the shown limit as the reading was.
//
// Pure arithmetic over the board's conversion (sensor_conversion.h); `reference` is the raw
// reading of the 3.3V rail, which only the negative rails' conversions (selectors 2 and 8) use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sentrim::readings {

// The largest raw value a limit byte holds; a raw limit of 0 is no limit.
inline constexpr uint32_t kLargestRawLimit = 255;

// The physical values (millivolts or rpm) whose limit-scale conversion gives one raw value.
struct LimitStep {
    int32_t lowest = 0;
    int32_t highest = 0;
    bool operator==(const LimitStep&) const = default;
};

// The conversion identifier of a rail's or a fan's limits.
uint32_t railIdentifier(int32_t selector);
uint32_t fanIdentifier(int32_t fan);

// The step of `raw` (any value, not only a byte's); empty when no value converts to it.
std::optional<LimitStep> limitStep(uint32_t identifier, uint32_t raw, uint32_t reference);

// The raw byte the firmware keeps for `value`, by the library's rule: empty when it is above 255
// or when a value other than 0 converts to 0.
std::optional<uint32_t> storedRaw(uint32_t identifier, int32_t value, uint32_t reference);

// The values other than 0 the firmware can keep for the identifier: from the lowest value of
// raw 1's step to the highest of raw 255's (for a fan, from the lowest of 255's to the highest of
// 1's). Empty when it can keep none.
std::optional<LimitStep> storableRange(uint32_t identifier, uint32_t reference);

// The raw limit byte that the monitoring API's getter turned into `value` (the readings' scale,
// which every raw byte 0 to 255 is tried against). Empty when no byte or more than one gives it.
std::optional<uint32_t> rawOfGetterValue(uint32_t identifier, int32_t value, uint32_t reference);

// The 3.3V rail's raw reading that gives `millivolts`: the reference of the negative rails.
std::optional<uint32_t> referenceOfMillivolts(int32_t millivolts);

// One limit in the user's units.
struct ShownLimit {
    enum class State {
        kValue,             // `value` is the limit
        kNone,              // raw 0: no limit
        kNotRepresentable,  // a raw value no byte of the encoding holds, or none converts to
    };
    State state = State::kNotRepresentable;
    int32_t value = 0;
    bool operator==(const ShownLimit&) const = default;
};

// A rail's or a fan's two limits as stored (first, second), each shown at the edge of its role.
// Rails: the smaller raw limit other than 0 is the lower one and the larger the upper one; a
// single limit other than 0 is both. Fans: the limit with the larger raw value (the slower speed)
// alarms when the fan runs below it; the other one raises no alarm.
struct ShownLimits {
    bool enabled = false;
    ShownLimit first;
    ShownLimit second;
    ShownLimit lower;  // rails: the alarm below; fans: the limit that alarms
    ShownLimit upper;  // rails: the alarm above; fans: the limit that raises no alarm
    bool operator==(const ShownLimits&) const = default;
};

// The raw words of one threshold block (enable, firstLimit, secondLimit); a word that is empty
// could not be recovered (over a session).
struct RawLimits {
    uint32_t enable = 0;
    std::optional<uint32_t> first;
    std::optional<uint32_t> second;
};

ShownLimits railLimits(int32_t selector, const RawLimits& raw, uint32_t reference);
ShownLimits fanLimits(int32_t fan, const RawLimits& raw);

// A logged alarm's raw reading and raw limit in the user's units, each at the edge its role
// gives. `fan` true for a fan (identifier from fanIdentifier), false for a rail.
struct ShownAlarm {
    ShownLimit reading;
    ShownLimit limit;
};
ShownAlarm shownAlarm(uint32_t identifier, bool fan, uint32_t rawReading, uint32_t rawLimit,
                      uint32_t reference);

// The threshold block of a rail or a fan in the firmware's parameter record, by byte offset;
// empty for one without a block.
std::optional<size_t> railBlockOffset(int32_t selector);
std::optional<size_t> fanBlockOffset(int32_t fan);
// The words of the block at `offset` of `record`; every word empty when the block does not lie
// wholly inside `record`.
RawLimits rawLimitsAt(std::span<const uint8_t> record, size_t offset);

}  // namespace sentrim::readings
