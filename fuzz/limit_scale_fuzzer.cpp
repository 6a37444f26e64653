// Fuzzes the decoding of the firmware's limit bytes and logged raw readings into the user's units
// (readings/limit_scale.h) with an arbitrary parameter record and log record.
//
// Input: the 3.3V rail's raw reading (LE32, low 16 bits used), one byte choosing a rail or fan
// for the logged alarm, its raw reading and raw limit (LE32 each), then the parameter record's
// bytes (any length; blocks beyond the bytes are not read).
//
// Checked: every limit shown as a value converts back to its byte on the limit scale and is the
// edge of its byte's step where its alarm starts; a byte of 0 is no limit and one above 255 is
// not representable; a rail's lower limit is not above its upper one and a fan's alarming limit
// is the slower; a value shown is stored as the same byte again, and the getter's reading of a
// byte gives the byte back; a logged reading and limit shown as values convert back to their
// raw values and lie on the sides of each other that their raw values do.
#include <array>
#include <cstdint>
#include <optional>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "limit_scale.h"
#include "sensor_conversion.h"

namespace {

using sentrim::readings::LimitStep;
using sentrim::readings::ShownLimit;
using sentrim::readings::ShownLimits;

constexpr std::array<int32_t, 10> kRails = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
constexpr std::array<int32_t, 4> kFans = {0, 1, 2, 4};

// The limit-scale byte of `value`, widened; empty outside the 32-bit values.
std::optional<uint32_t> rawOf(uint32_t identifier, int64_t value, uint32_t reference) {
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    int32_t raw = 0;
    sentrim::kbio::convertSensorValue(identifier, static_cast<int32_t>(value), raw,
                                      sentrim::kbio::kPhysicalToRaw, reference);
    return static_cast<uint32_t>(raw);
}

// A shown limit against the byte it came from; `step` is -1 for an edge at the low end of the
// byte's step (the next lower value is another byte), +1 for the high end.
void checkLimit(uint32_t identifier, const ShownLimit& shown, const std::optional<uint32_t>& raw,
                int step, uint32_t reference) {
    if (!raw) {
        FUZZ_CHECK(shown.state == ShownLimit::State::kNotRepresentable);
        return;
    }
    FUZZ_CHECK((shown.state == ShownLimit::State::kNone) == (*raw == 0));
    if (*raw > sentrim::readings::kLargestRawLimit) {
        FUZZ_CHECK(shown.state == ShownLimit::State::kNotRepresentable);
    }
    if (shown.state != ShownLimit::State::kValue) {
        return;
    }
    FUZZ_CHECK(rawOf(identifier, shown.value, reference) == raw);
    const std::optional<uint32_t> beside =
        rawOf(identifier, int64_t{shown.value} + step, reference);
    FUZZ_CHECK(!beside || beside != raw);
    FUZZ_CHECK(sentrim::readings::storedRaw(identifier, shown.value, reference) == raw);
    if (identifier != sentrim::readings::railIdentifier(32)) {
        int32_t read = 0;
        sentrim::kbio::convertSensorValue(identifier, static_cast<int32_t>(*raw), read,
                                          sentrim::kbio::kRawToPhysical, reference);
        FUZZ_CHECK(sentrim::readings::rawOfGetterValue(identifier, read, reference) == raw);
    }
}

bool isValue(const ShownLimit& limit) {
    return limit.state == ShownLimit::State::kValue;
}

void checkRail(int32_t selector, const sentrim::readings::RawLimits& raw, uint32_t reference) {
    const uint32_t identifier = sentrim::readings::railIdentifier(selector);
    const ShownLimits shown = sentrim::readings::railLimits(selector, raw, reference);
    FUZZ_CHECK(shown.enabled == (raw.enable == 1));
    if (!raw.first || !raw.second) {
        FUZZ_CHECK(shown.lower.state == ShownLimit::State::kNotRepresentable);
        FUZZ_CHECK(shown.upper.state == ShownLimit::State::kNotRepresentable);
        return;
    }
    const uint32_t first = *raw.first;
    const uint32_t second = *raw.second;
    const uint32_t lower = first == 0 ? second : second == 0 ? first : std::min(first, second);
    const uint32_t upper = std::max(first, second);
    checkLimit(identifier, shown.lower, lower, -1, reference);
    checkLimit(identifier, shown.upper, upper, +1, reference);
    checkLimit(identifier, shown.first, first, first == lower ? -1 : +1, reference);
    checkLimit(identifier, shown.second, second, second == lower ? -1 : +1, reference);
    if (isValue(shown.lower) && isValue(shown.upper)) {
        FUZZ_CHECK(shown.lower.value <= shown.upper.value);
    }
}

void checkFan(int32_t fan, const sentrim::readings::RawLimits& raw) {
    const uint32_t identifier = sentrim::readings::fanIdentifier(fan);
    const ShownLimits shown = sentrim::readings::fanLimits(fan, raw);
    checkLimit(identifier, shown.first, raw.first, -1, 0);
    checkLimit(identifier, shown.second, raw.second, -1, 0);
    if (!raw.first || !raw.second) {
        return;
    }
    const bool firstAlarms = *raw.first >= *raw.second;
    FUZZ_CHECK(shown.lower == (firstAlarms ? shown.first : shown.second));
    FUZZ_CHECK(shown.upper == (firstAlarms ? shown.second : shown.first));
    if (isValue(shown.lower) && isValue(shown.upper)) {
        FUZZ_CHECK(shown.lower.value <= shown.upper.value);
    }
}

void checkAlarm(size_t choice, uint32_t reading, uint32_t limit, uint32_t reference) {
    const bool fan = choice >= kRails.size();
    const uint32_t identifier =
        fan ? sentrim::readings::fanIdentifier(kFans[(choice - kRails.size()) % kFans.size()])
            : sentrim::readings::railIdentifier(kRails[choice]);
    const sentrim::readings::ShownAlarm alarm =
        sentrim::readings::shownAlarm(identifier, fan, reading, limit, reference);
    if (isValue(alarm.reading) && !(fan && reading == 0)) {
        FUZZ_CHECK(rawOf(identifier, alarm.reading.value, reference) == reading);
    }
    if (isValue(alarm.limit)) {
        FUZZ_CHECK(limit >= 1 && limit <= sentrim::readings::kLargestRawLimit);
        FUZZ_CHECK(rawOf(identifier, alarm.limit.value, reference) == limit);
    }
    // Raw values below 2^31 order the physical values alike on every scale.
    if (isValue(alarm.reading) && isValue(alarm.limit) && reading < 0x80000000u &&
        reading != limit) {
        const bool rawBelow = fan ? reading == 0 || reading > limit : reading < limit;
        FUZZ_CHECK(rawBelow == (alarm.reading.value < alarm.limit.value));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sentrim::fuzz::FuzzInput input(data, size);
    const uint32_t reference = input.word() & 0xFFFF;
    const size_t choice = input.byte() % (kRails.size() + kFans.size());
    const uint32_t reading = input.word();
    const uint32_t limit = input.word();
    const std::span<const uint8_t> record = input.rest();

    for (const int32_t selector : kRails) {
        checkRail(
            selector,
            sentrim::readings::rawLimitsAt(record, *sentrim::readings::railBlockOffset(selector)),
            reference);
    }
    for (const int32_t fan : kFans) {
        checkFan(fan,
                 sentrim::readings::rawLimitsAt(record, *sentrim::readings::fanBlockOffset(fan)));
    }
    checkAlarm(choice, reading, limit, reference);
    return 0;
}
