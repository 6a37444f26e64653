/*
 * Runs the sensor conversion through tables of cases, one for each direction, and through a table
 * of identifiers and directions it must refuse. Accepted cases check both the return value and the
 * converted number, and refused ones check that the output keeps its earlier contents. The
 * expected numbers pin down truncation, 32-bit wrapping and unsigned handling of negative input,
 * so a change in the order or precision of the arithmetic can show up here. A separate test sends
 * one rail through both directions.
 */
#include "sensor_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace sentrim::kbio {
namespace {

// Only selectors 2 and 8 depend on it. Raw 192 on the -12V rail gives 3265 mV with this reference
// but -12018 mV with 192, so the odd-looking expectations for those rails belong to this value.
constexpr uint32_t kLoadReference = 143;  // the reference the library starts with
// Preloaded into each output, so that a missing write cannot pass for a converted 0 and an
// unwanted write in a refused case is noticed.
constexpr int32_t kUntouched = 0x5A5A5A5A;

uint32_t fan(uint32_t number) {
    return kFanIdentifierBase + number;
}
// The selector is a bit, not an index: rail(4) is one rail, while rail(3) sets bits 1 and 2
// together and is refused.
uint32_t rail(uint32_t selector) {
    return kVoltageIdentifierBase + selector;
}

// One accepted conversion. The reference has to be filled in for every case, even where the
// identifier ignores it.
struct ConversionCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its instantiation. "Rail12V" can appear in both tables because their
    // prefixes differ.
    std::string name;
    uint32_t identifier;
    // Negative values are multiplied as unsigned: -1 on the 12V rail counts as 4294967295, and
    // times 62.5 the low 32 bits of the truncated product are 2147483585.
    int32_t value;
    int32_t direction;
    uint32_t reference;
    int32_t expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionTable : public ::testing::TestWithParam<ConversionCase> {};

// For fans the intermediate t wraps too: 386585716 × 11.11 is about 4294967304.8, whose low 32
// bits are 8, and 60000000 / 8 = 7500000. Two counts bypass the division's usual outcome: 0 makes
// t zero and gives 0 rpm, and 0xFFFF means stopped and gives 0, although its neighbour 0xFFFE
// still gives 82.
TEST_P(ConversionTable, WritesTheConvertedValue) {
    const ConversionCase& c = GetParam();
    int32_t result = kUntouched;
    EXPECT_TRUE(convertSensorValue(c.identifier, c.value, result, c.direction, c.reference));
    EXPECT_EQ(result, c.expected);
}

// Raw to physical. Fan counts: t = trunc(count × 11.11), rpm = trunc(60000000 / t).
INSTANTIATE_TEST_SUITE_P(
    RawToPhysical, ConversionTable,
    ::testing::Values(
        ConversionCase{"FanCount1800Is3000Rpm", fan(0), 1800, 1, kLoadReference, 3000},
        ConversionCase{"FanCount900IsEvaluatedInDouble", fan(0), 900, 1, kLoadReference, 6000},
        ConversionCase{"FanCountStoppedIsZero", fan(0), 0xFFFF, 1, kLoadReference, 0},
        ConversionCase{"FanCountZeroGivesTZero", fan(1), 0, 1, kLoadReference, 0},
        ConversionCase{"FanCountOneIsFastest", fan(2), 1, 1, kLoadReference, 5454545},
        ConversionCase{"FanCountBelowStoppedIsSlowest", fan(4), 0xFFFE, 1, kLoadReference, 82},
        ConversionCase{"FanCountWrapsTToLow32Bits", fan(0), 386585716, 1, kLoadReference, 7500000},
        ConversionCase{"FanCountAllOnes", fan(0), -1, 1, kLoadReference, 0},
        ConversionCase{"FanCount2160", fan(4), 2160, 1, kLoadReference, 2500},
        ConversionCase{"Rail12V", rail(1), 224, 1, kLoadReference, 14000},
        ConversionCase{"Rail12VNominal", rail(1), 192, 1, kLoadReference, 12000},
        ConversionCase{"Rail12VKeepsLow32Bits", rail(1), -1, 1, kLoadReference, 2147483585},
        ConversionCase{"Rail12VWrapsToExactLow32Bits", rail(1), INT32_MIN, 1, kLoadReference,
                       1073741824},
        ConversionCase{"RailMinus12VAtLoadReference", rail(2), 192, 1, kLoadReference, 3265},
        ConversionCase{"RailMinus12VNegativeResult", rail(2), 0, 1, kLoadReference, -44604},
        ConversionCase{"RailMinus12VOtherReference", rail(2), 192, 1, 192, -12018},
        ConversionCase{"Rail5V", rail(4), 192, 1, kLoadReference, 5000},
        ConversionCase{"Rail8AtLoadReference", rail(8), 203, 1, kLoadReference, -5013},
        ConversionCase{"Rail8ZeroRaw", rail(8), 0, 1, kLoadReference, -25380},
        ConversionCase{"Rail3V3", rail(16), 192, 1, kLoadReference, 3300},
        ConversionCase{"Rail32IsFixed", rail(32), 192, 1, kLoadReference, -5},
        ConversionCase{"Rail32IsFixedForZero", rail(32), 0, 1, kLoadReference, -5},
        ConversionCase{"Rail32IsFixedForAllOnes", rail(32), -1, 1, kLoadReference, -5},
        ConversionCase{"RailCpuCore", rail(64), 192, 1, kLoadReference, 1500},
        ConversionCase{"RailBattery", rail(128), 174, 1, kLoadReference, 3000},
        ConversionCase{"RailStandby", rail(256), 192, 1, kLoadReference, 3300},
        ConversionCase{"Rail512ShiftsTheProduct", rail(512), 100, 1, kLoadReference, 1158},
        ConversionCase{"Rail512ShiftsUnsigned", rail(512), -1, 1, kLoadReference, 16777204},
        ConversionCase{"Rail1024", rail(1024), 147, 1, kLoadReference, 5009},
        ConversionCase{"Rail2048", rail(2048), 206, 1, kLoadReference, 3296}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// Physical to raw. U is the value shifted left by 8 bits within 32 bits.
INSTANTIATE_TEST_SUITE_P(
    PhysicalToRaw, ConversionTable,
    ::testing::Values(
        ConversionCase{"Fan3000RpmIsCount80", fan(0), 3000, 0, kLoadReference, 80},
        ConversionCase{"FanZeroRpmIsZero", fan(2), 0, 0, kLoadReference, 0},
        ConversionCase{"FanNegativeRpmDividesUnsigned", fan(4), -1, 0, kLoadReference, 0},
        ConversionCase{"Rail12V", rail(1), 12000, 0, kLoadReference, 224},
        ConversionCase{"Rail12VShiftDropsHighBits", rail(1), 0x01000000, 0, kLoadReference, 0},
        ConversionCase{"Rail12VNegativeShiftsUnsigned", rail(1), -1, 0, kLoadReference, 313753},
        ConversionCase{"RailMinus12VAtLoadReference", rail(2), -12000, 0, kLoadReference, 200},
        ConversionCase{"RailMinus12VNegativeResult", rail(2), -100000, 0, kLoadReference, -290},
        ConversionCase{"Rail5V", rail(4), 5000, 0, kLoadReference, 224},
        ConversionCase{"Rail8AtLoadReference", rail(8), -5000, 0, kLoadReference, 203},
        ConversionCase{"Rail3V3", rail(16), 3300, 0, kLoadReference, 142},
        ConversionCase{"RailStandby", rail(256), 3300, 0, kLoadReference, 142},
        ConversionCase{"RailCpuCore", rail(64), 1500, 0, kLoadReference, 129},
        ConversionCase{"Rail512GivesBackItsRaw", rail(512), 1158, 0, kLoadReference, 99}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// The 12V rail through both directions: 12000 mV -> 224 -> 14000 mV.
TEST(ConversionRoundTrip, TwelveVoltRailDoesNotComeBackToItsInput) {
    int32_t raw = kUntouched;
    // Going to raw, 12000 becomes 224, but the way back multiplies by 62.5, so 224 gives 14000.
    // Stopping on failure keeps the sentinel from being converted as if it were a raw reading.
    ASSERT_TRUE(convertSensorValue(rail(1), 12000, raw, 0, kLoadReference));
    int32_t millivolts = kUntouched;
    ASSERT_TRUE(convertSensorValue(rail(1), raw, millivolts, 1, kLoadReference));
    EXPECT_EQ(raw, 224);
    EXPECT_EQ(millivolts, 14000);
}

// Holds no value or reference, since refusal depends on the identifier and the direction alone.
struct RefusedCase {
    std::string name;
    uint32_t identifier;
    int32_t direction;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedConversion : public ::testing::TestWithParam<RefusedCase> {};

// The input 1800 is a count that fan 0 converts without trouble, so a refusal here comes from the
// identifier or direction and not from the value.
TEST_P(RefusedConversion, LeavesTheResultUntouched) {
    const RefusedCase& c = GetParam();
    int32_t result = kUntouched;
    EXPECT_FALSE(convertSensorValue(c.identifier, 1800, result, c.direction, kLoadReference));
    EXPECT_EQ(result, kUntouched);
}

// Covers the gaps between valid identifiers: fan 3 is missing although 2 and 4 exist, a voltage
// identifier needs exactly one selector bit, and setting both bases matches neither. Selectors
// 1024 and 2048 convert from raw only, so they are refused for direction 0 while the first table
// accepts them for direction 1. Directions other than 0 and 1 are refused even for known
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    UnknownIdentifierOrDirection, RefusedConversion,
    ::testing::Values(
        RefusedCase{"FanThreeRawToPhysical", fan(3), 1},
        RefusedCase{"FanThreePhysicalToRaw", fan(3), 0}, RefusedCase{"FanFive", fan(5), 1},
        RefusedCase{"VoltageBaseWithoutSelector", kVoltageIdentifierBase, 1},
        RefusedCase{"VoltageBaseWithoutSelectorToRaw", kVoltageIdentifierBase, 0},
        RefusedCase{"TwoSelectorBits", rail(3), 1}, RefusedCase{"SelectorAbove2048", rail(4096), 1},
        RefusedCase{"NoBase", 1, 1}, RefusedCase{"BothBases", 0xC0000000, 1},
        RefusedCase{"Rail1024HasNoWayBack", rail(1024), 0},
        RefusedCase{"Rail2048HasNoWayBack", rail(2048), 0}, RefusedCase{"DirectionTwo", rail(1), 2},
        RefusedCase{"DirectionTwoOnFan", fan(0), 2}, RefusedCase{"DirectionMinusOne", rail(1), -1}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sentrim::kbio
