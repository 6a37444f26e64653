// Raw limit bytes and logged raw readings in the user's units: every step gives its raw value
// back on the limit scale and no value beside it does, the getter's values give their bytes back,
// and each limit's role picks the edge the firmware's alarm starts at.
#include "limit_scale.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kbio_api.h"
#include "sensor_conversion.h"

namespace sentrim::readings {
namespace {

using State = ShownLimit::State;

// Fan 3 is left out; it has no threshold block either, as the last test checks.
constexpr std::array<int32_t, 4> kFans = {0, 1, 2, 4};
// Each selector is a single bit, from 1 to 512.
constexpr std::array<int32_t, 10> kRails = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
// The reference at load and the steady board's 3.3V reading.
constexpr std::array<uint32_t, 2> kReferences = {143, 192};

// Gives 14 identifiers, 4 fans and 10 rails, for the tests that sweep the whole board.
std::vector<uint32_t> everyIdentifier() {
    std::vector<uint32_t> identifiers;
    for (const int32_t fan : kFans) {
        identifiers.push_back(fanIdentifier(fan));
    }
    for (const int32_t selector : kRails) {
        identifiers.push_back(railIdentifier(selector));
    }
    return identifiers;
}

// The limit-scale raw value of `value`, as the board converts it.
uint32_t limitRaw(uint32_t identifier, int64_t value, uint32_t reference) {
    // Starts at 0, so a conversion that writes nothing yields raw 0.
    int32_t raw = 0;
    // The 64-bit parameter lets callers step one past a 32-bit edge without overflow; the cast
    // here then wraps such a value to the other end of the range.
    kbio::convertSensorValue(identifier, static_cast<int32_t>(value), raw, kbio::kPhysicalToRaw,
                             reference);
    return static_cast<uint32_t>(raw);
}

ShownLimit value(int32_t v) {
    return {State::kValue, v};
}
constexpr ShownLimit kNone{State::kNone, 0};
// Equality compares the value as well as the state, so the 0 is part of what a result must match.
constexpr ShownLimit kNotRepresentable{State::kNotRepresentable, 0};

TEST(LimitStep, EveryValueOfAByteStepConvertsToItAndNoValueBesideIt) {
    for (const uint32_t reference : kReferences) {
        for (const uint32_t identifier : everyIdentifier()) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << identifier << std::dec << " F " << reference);
            // Starts at 1 because raw 0 means no limit and, for a fan, has no step at all.
            for (uint32_t raw = 1; raw <= kLargestRawLimit; ++raw) {
                const std::optional<LimitStep> step = limitStep(identifier, raw, reference);
                // Must be an ASSERT, since the lines below dereference the step.
                ASSERT_TRUE(step) << raw;
                ASSERT_LE(step->lowest, step->highest);
                EXPECT_EQ(limitRaw(identifier, step->lowest, reference), raw);
                EXPECT_EQ(limitRaw(identifier, step->highest, reference), raw);
                // Trying the values directly outside both edges shows that the step is not cut
                // short; the two checks above show that its ends belong to it.
                EXPECT_NE(limitRaw(identifier, int64_t{step->lowest} - 1, reference), raw) << raw;
                EXPECT_NE(limitRaw(identifier, int64_t{step->highest} + 1, reference), raw) << raw;
            }
        }
    }
}

TEST(LimitStep, KnownSteps) {
    struct Case {
        uint32_t identifier;
        uint32_t raw;
        LimitStep step;
    };
    // The fan figures fit raw = 240000 / rpm, truncated. For raw 70, 240000 / 71 = 3380.3 makes
    // 3381 the lowest speed, and 240000 / 70 = 3428.6 makes 3428 the highest. A larger raw value
    // therefore means a slower fan, the reverse of the 12V rail, where millivolts and raw value
    // rise together.
    const Case cases[] = {
        {fanIdentifier(0), 70, {3381, 3428}},  // 3400 and 3500 rpm are stored as 70 and 68
        {fanIdentifier(0), 68, {3479, 3529}},
        {fanIdentifier(2), 80, {2963, 3000}},  // a fan at 3000 rpm logs 80
        {fanIdentifier(4), 255, {938, 941}},   // the slowest limit a byte holds
        {fanIdentifier(1), 1, {120001, 240000}},
        {fanIdentifier(0), 266, {899, 902}},       // a reading beyond a byte still has its step
        {railIdentifier(1), 224, {11978, 12031}},  // 12000 mV
        {railIdentifier(1), 243, {12994, 13047}},  // 13000 mV
        {railIdentifier(1), 261, {13957, 14009}},  // 14000 mV: a reading, never a limit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(limitStep(c.identifier, c.raw, 192), c.step)
            << std::hex << c.identifier << std::dec << " raw " << c.raw;
    }
    // No speed gives raw 0, and the fixed rail's steps hold only positive millivolts.
    EXPECT_FALSE(limitStep(fanIdentifier(0), 0, 192));
    EXPECT_FALSE(limitStep(0x80000400, 5, 192));  // no conversion to raw at all
    EXPECT_FALSE(limitStep(0x40000003, 5, 192));
}

TEST(StorableRange, FromTheFirstToTheLastByte) {
    for (const uint32_t reference : kReferences) {
        for (const uint32_t identifier : everyIdentifier()) {
            const std::optional<LimitStep> range = storableRange(identifier, reference);
            ASSERT_TRUE(range) << std::hex << identifier;
            EXPECT_TRUE(storedRaw(identifier, range->lowest, reference));
            EXPECT_TRUE(storedRaw(identifier, range->highest, reference));
            // One below the range fails for opposite reasons: 937 rpm converts to 256, too large
            // for a byte, while 53 mV on rail 1 converts to 0, which would read as no limit.
            EXPECT_FALSE(storedRaw(identifier, range->lowest - 1, reference))
                << std::hex << identifier;
            // Above the range the reasons swap: 240001 rpm converts to 0, and 13689 mV on rail 1
            // to 256.
            EXPECT_FALSE(storedRaw(identifier, range->highest + 1, reference));
        }
    }
    // Reference 0 does no harm here, as neither identifier's conversion uses it.
    EXPECT_EQ(storableRange(fanIdentifier(0), 0), (LimitStep{938, 240000}));
    EXPECT_EQ(storableRange(railIdentifier(1), 0), (LimitStep{54, 13688}));
}

TEST(StoredRaw, TheLibrarysRule) {
    struct Case {
        uint32_t identifier;
        int32_t value;
        std::optional<uint32_t> raw;
    };
    // For fan 0, 900 rpm converts to 266 and is refused as too large, and 300000 rpm converts to 0
    // and is refused because it would silently switch the limit off. A value of 0 asks for no
    // limit and is kept as 0.
    const Case cases[] = {
        {fanIdentifier(0), 3000, 80},
        {fanIdentifier(0), 941, 255},
        {fanIdentifier(0), 900, std::nullopt},
        {fanIdentifier(0), 300000, std::nullopt},
        {fanIdentifier(0), 0, 0},
        {railIdentifier(1), 12000, 224},
        {railIdentifier(1), 14000, std::nullopt},
        {railIdentifier(1), -1, std::nullopt},  // shifted, far above a byte
        {railIdentifier(32), -5, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storedRaw(c.identifier, c.value, 192), c.raw) << c.value;
    }
}

TEST(RawOfGetterValue, EveryByteIsFoundFromWhatTheGetterMakesOfIt) {
    for (const uint32_t reference : kReferences) {
        for (const uint32_t identifier : everyIdentifier()) {
            // Raw 0 is included, unlike in the step tests, because the getter also turns a stored
            // 0 into a value that must lead back to it.
            for (uint32_t raw = 0; raw <= kLargestRawLimit; ++raw) {
                int32_t shown = 0;
                kbio::convertSensorValue(identifier, static_cast<int32_t>(raw), shown,
                                         kbio::kRawToPhysical, reference);
                // The search must find exactly one byte, so this also proves that no two bytes of
                // the identifier read alike.
                const std::optional<uint32_t> found =
                    rawOfGetterValue(identifier, shown, reference);
                if (identifier == railIdentifier(32)) {
                    // Every byte reads -5 mV: none can be told from another.
                    EXPECT_FALSE(found);
                } else {
                    EXPECT_EQ(found, raw) << std::hex << identifier << std::dec << " " << raw;
                }
            }
        }
    }
    // A value no byte reads as (a raw word above 255 reads as such).
    EXPECT_FALSE(rawOfGetterValue(railIdentifier(1), 300 * 62.5, 192));
}

TEST(ReferenceOfMillivolts, TheReadingsRawValue) {
    EXPECT_EQ(referenceOfMillivolts(3300), 192u);
    // Raw 0 is a found value here, not the empty result.
    EXPECT_EQ(referenceOfMillivolts(0), 0u);
    // The match must be exact, with no rounding to the nearest raw value: 3301 is 1 mV away from
    // raw 192's reading and still gives nothing.
    EXPECT_FALSE(referenceOfMillivolts(3301));  // between two raw values
    EXPECT_FALSE(referenceOfMillivolts(-17));
}

// Shared by the rail and fan tables. The raw words are enable, first, second; the expected result
// is enabled, first, second, lower, upper.
struct RoleCase {
    std::string name;
    RawLimits raw;
    ShownLimits shown;
};

TEST(RailLimits, TheSmallerByteIsTheLowerLimitAndEachShowsItsAlarmEdge) {
    // In the first case 233 is the smaller byte, so it is the lower limit and shows its lowest
    // value, 12460, while 243 shows its highest, 13047. A lone 224 plays both roles: 11978 below
    // and 12031 above, with the stored word itself shown at the lower edge. A word of 300 still
    // counts as the larger one, so the lower limit stays known. A word that was not recovered
    // could be either, so both roles are unknown.
    const RoleCase cases[] = {
        {"set 13000 12500",
         {1, 243, 233},
         {true, value(13047), value(12460), value(12460), value(13047)}},
        {"set 11000 13000 (lower first)",
         {1, 205, 243},
         {true, value(10962), value(13047), value(10962), value(13047)}},
        {"one limit is both", {1, 0, 224}, {true, kNone, value(11978), value(11978), value(12031)}},
        {"no limits, checking off", {0, 0, 0}, {false, kNone, kNone, kNone, kNone}},
        {"a word beyond a byte",
         {1, 300, 224},
         {true, kNotRepresentable, value(11978), value(11978), kNotRepresentable}},
        {"a byte not recovered",
         {1, std::nullopt, 224},
         {true, kNotRepresentable, value(11978), kNotRepresentable, kNotRepresentable}},
    };
    for (const RoleCase& c : cases) {
        EXPECT_EQ(railLimits(1, c.raw, 192), c.shown) << c.name;
    }
}

TEST(FanLimits, TheSlowerLimitAlarmsAndEveryLimitShowsItsLowestSpeed) {
    // Raw 200 is slower than raw 30, so it is the one that alarms. Both show the lowest speed of
    // their step, which is why a limit set at 8000 rpm (raw 30) shows as 7742. A lone limit fills
    // just the alarming role here, whereas a rail's fills both. Raw 256 is the slower of its pair,
    // so the alarming limit becomes the one that cannot be shown.
    const RoleCase cases[] = {
        {"fresh board: 8000 and 1200",
         {1, 30, 200},
         {true, value(7742), value(1195), value(1195), value(7742)}},
        {"set 3500 3400", {1, 68, 70}, {true, value(3479), value(3381), value(3381), value(3479)}},
        {"slower first", {1, 70, 68}, {true, value(3381), value(3479), value(3381), value(3479)}},
        {"one limit", {1, 0, 80}, {true, kNone, value(2963), value(2963), kNone}},
        {"a word beyond a byte",
         {1, 256, 80},
         {true, kNotRepresentable, value(2963), kNotRepresentable, value(2963)}},
    };
    for (const RoleCase& c : cases) {
        EXPECT_EQ(fanLimits(0, c.raw), c.shown) << c.name;
    }
}

TEST(ShownAlarm, TheReadingAtTheEdgeNearestTheLimitItPassed) {
    struct Case {
        std::string name;
        uint32_t identifier;
        bool fan;
        uint32_t reading;
        uint32_t limit;
        ShownLimit shownReading;
        ShownLimit shownLimit;
    };
    // The raw values decide the side. For a fan, 80 against 70 means slower, so the reading shows
    // 3000, the top of its step; on the rail, 261 against 243 means higher, so it shows 13957, the
    // bottom. A stopped fan shows 0 although limitStep has no step for a fan's raw 0. A limit of
    // 1000 cannot be shown but still places 224 below it.
    const Case cases[] = {
        {"fan at 3000 below 3400", fanIdentifier(0), true, 80, 70, value(3000), value(3381)},
        {"stopped fan", fanIdentifier(2), true, 0, 70, value(0), value(3381)},
        {"12V at 14000 above 13000", railIdentifier(1), false, 261, 243, value(13957),
         value(13047)},
        {"12V at 12000 below 12500", railIdentifier(1), false, 224, 233, value(12031),
         value(12460)},
        {"limit beyond a byte", railIdentifier(1), false, 224, 1000, value(12031),
         kNotRepresentable},
        {"no reading converts to it", railIdentifier(1), false, 0x40000000, 243, kNotRepresentable,
         value(13047)},
    };
    for (const Case& c : cases) {
        const ShownAlarm alarm = shownAlarm(c.identifier, c.fan, c.reading, c.limit, 192);
        EXPECT_EQ(alarm.reading, c.shownReading) << c.name;
        EXPECT_EQ(alarm.limit, c.shownLimit) << c.name;
    }
}

TEST(RawLimitsAt, ReadsTheBlocksWordsOnlyInsideTheRecord) {
    // Within a block the second limit, at byte 8, comes before the first, at byte 12. Setting just
    // the lowest byte of each word also fixes the byte order as little-endian.
    std::vector<uint8_t> record(64, 0);
    record[16] = 1;        // enable
    record[16 + 8] = 200;  // secondLimit
    record[16 + 12] = 30;  // firstLimit
    const RawLimits raw = rawLimitsAt(record, 16);
    EXPECT_EQ(raw.enable, 1u);
    EXPECT_EQ(raw.first, 30u);
    EXPECT_EQ(raw.second, 200u);
    // From offset 49 a 16-byte block would end at 65, one past the record. With SIZE_MAX, offset +
    // 16 wraps round to 15, so a bounds check made by plain addition would wrongly accept it.
    for (const size_t offset : {size_t{49}, size_t{64}, size_t{1000}, SIZE_MAX}) {
        const RawLimits outside = rawLimitsAt(record, offset);
        EXPECT_FALSE(outside.first) << offset;
        EXPECT_FALSE(outside.second) << offset;
    }
    EXPECT_EQ(railBlockOffset(1), size_t{KBIO_BPR_VOLTAGE_1});
    EXPECT_EQ(fanBlockOffset(4), size_t{KBIO_BPR_FAN_4});
    // Selector 3 combines two bits and names no single rail.
    EXPECT_FALSE(railBlockOffset(3));
    EXPECT_FALSE(fanBlockOffset(3));
}

}  // namespace
}  // namespace sentrim::readings
