/*
 * Checks a simulated set of temperature, fan and voltage readings from two sides: the raw answer
 * to a request and the value shown after conversion. Small helpers pick the call for a sensor kind
 * and convert raw values with the library's convertSensorValue, so that shown values can be held
 * against the library's result. Tables of parameters cover the fixed readings, unknown ids,
 * settings in physical units and raw failure forms. Plain tests cover overrides, the negative
 * rails that depend on a reference rail, and the demo scenario, whose readings move with
 * advance(). A setting or a refusal lasts until clearOverride() or reset() takes it away.
 */
#include "sensors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sensor_conversion.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

using namespace std::chrono_literals;
using sentrim::kbio::convertSensorValue;
using sentrim::kbio::kFanIdentifierBase;
using sentrim::kbio::kRawToPhysical;
using sentrim::kbio::kVoltageIdentifierBase;

constexpr uint32_t kProcessor = 1;
constexpr uint32_t kMainBoard = 0;
// The raw answer of this selector is the reference for converting the rails, so changing or
// refusing it also changes what selectors 2 and 8 show.
constexpr uint32_t kReferenceSelector = 16;
constexpr uint32_t kSelectors[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};
// Fan 3 is left out because its header is empty: it reads 0xFFFF and shows 0, which would fail the
// demo test's demand for a speed above 0.
constexpr uint32_t kRunningFans[] = {0, 1, 2, 4};

// The library's view of a raw value: its direction-1 conversion, or nothing when the conversion
// does not apply.
std::optional<int32_t> libraryValue(uint32_t identifier, uint32_t raw, uint32_t reference) {
    // The 0 is a mere starting value. When the conversion refuses, the caller gets nullopt, so
    // that 0 can't be taken for a reading.
    int32_t result = 0;
    if (!convertSensorValue(identifier, static_cast<int32_t>(raw), result, kRawToPhysical,
                            reference)) {
        return std::nullopt;
    }
    return result;
}

// Reads the reference from the board at the time of the call, so the result follows an override of
// selector 16. Tests that need a fixed reference call libraryValue directly with the number.
std::optional<int32_t> railValue(const Sensors& board, uint32_t selector, uint32_t raw) {
    return libraryValue(kVoltageIdentifierBase + selector, raw,
                        board.voltage(kReferenceSelector).raw);
}

// Fans are converted with a reference of 0. Count and speed are inverse: 1800 gives 3000 rpm and
// 2700 gives 2000 rpm, both with the product 5,400,000.
std::optional<int32_t> fanValue(uint32_t driverFan, uint32_t raw) {
    return libraryValue(kFanIdentifierBase + driverFan, raw, 0);
}

// Takes a snapshot in a fixed order: 2 thermal, 5 fan and 12 voltage answers, 19 in all. Because
// the order is the same for any board, two snapshots can be compared element by element, refusals
// included.
std::vector<RawAnswer> allAnswers(const Sensors& board) {
    std::vector<RawAnswer> answers;
    for (uint32_t sensor : {kMainBoard, kProcessor}) {
        answers.push_back(board.thermal(sensor));
    }
    for (uint32_t fan = 0; fan <= 4; ++fan) {
        answers.push_back(board.fan(fan));
    }
    for (uint32_t selector : kSelectors) {
        answers.push_back(board.voltage(selector));
    }
    return answers;
}

const char* kindName(SensorKind kind) {
    switch (kind) {
        case SensorKind::kThermal:
            return "thermal";
        case SensorKind::kFan:
            return "fan";
        case SensorKind::kVoltage:
            return "voltage";
    }
    return "?";
}

// Gives the converted value, or nullopt when the reading is refused, failed or has no conversion.
// It must pair kinds with calls in the same way as answer(), since the tests compare the two for
// one id.
std::optional<int> shown(const Sensors& board, SensorKind kind, uint32_t id) {
    switch (kind) {
        case SensorKind::kThermal:
            return board.shownCelsius(id);
        case SensorKind::kFan:
            return board.shownRpm(id);
        case SensorKind::kVoltage:
            return board.shownMillivolts(id);
    }
    return std::nullopt;
}

RawAnswer answer(const Sensors& board, SensorKind kind, uint32_t id) {
    switch (kind) {
        case SensorKind::kThermal:
            return board.thermal(id);
        case SensorKind::kFan:
            return board.fan(id);
        case SensorKind::kVoltage:
            return board.voltage(id);
    }
    // Reached only by a value outside the enumeration, as the cases above all return. The default
    // answer is there so that every path returns something.
    return {};
}

// --- The fixed board -------------------------------------------------------------------------

struct SteadyRow {
    SensorKind kind;
    uint32_t id;
    uint32_t raw;
    int shown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const SteadyRow& row, std::ostream* os) {
    *os << kindName(row.kind) << " " << row.id;
}

class SteadyBoard : public ::testing::TestWithParam<SteadyRow> {};

// Holds one row against three things: the raw answer, the value the board shows, and the value
// worked out here from that raw answer. An error in either the table or the board's conversion
// then shows up as a mismatch.
TEST_P(SteadyBoard, AnswersTheDocumentedRawValueThatConvertsToTheShownValue) {
    const SteadyRow& row = GetParam();
    const Sensors board(Scenario::kSteady);
    const RawAnswer raw = answer(board, row.kind, row.id);
    EXPECT_FALSE(raw.refused);
    EXPECT_EQ(raw.raw, row.raw);
    EXPECT_EQ(shown(board, row.kind, row.id), row.shown);
    switch (row.kind) {
        case SensorKind::kThermal:
            // The temperature is the low byte read as signed, so 0x28 is 40. The top two bits
            // carry a state code, which is 0 on the fixed board.
            EXPECT_EQ(static_cast<int8_t>(raw.raw & 0xFF), row.shown);
            EXPECT_EQ(raw.raw >> 30, 0u) << "state code";
            break;
        case SensorKind::kFan:
            // 0xFFFF is the count of a stopped fan and not a measured period, so it isn't put
            // through the library conversion. The board's 0 rpm for it has been checked above.
            if (raw.raw != 0xFFFF) {
                EXPECT_EQ(fanValue(row.id, raw.raw), row.shown);
            }
            break;
        case SensorKind::kVoltage:
            EXPECT_EQ(railValue(board, row.id, raw.raw), row.shown);
            break;
    }
}

// The shown values are the results of converting whole raw steps, so some miss the nominal
// voltage: raw 192 on selector 2 gives -12018 and not -12000. Selector 32 shows -5 even at raw 0.
INSTANTIATE_TEST_SUITE_P(FixedValues, SteadyBoard,
                         ::testing::Values(SteadyRow{SensorKind::kThermal, kProcessor, 40, 40},
                                           SteadyRow{SensorKind::kThermal, kMainBoard, 32, 32},
                                           SteadyRow{SensorKind::kFan, 0, 1800, 3000},
                                           SteadyRow{SensorKind::kFan, 1, 2160, 2500},
                                           SteadyRow{SensorKind::kFan, 2, 2700, 2000},
                                           SteadyRow{SensorKind::kFan, 3, 0xFFFF, 0},
                                           SteadyRow{SensorKind::kFan, 4, 3599, 1500},
                                           SteadyRow{SensorKind::kVoltage, 1, 192, 12000},
                                           SteadyRow{SensorKind::kVoltage, 2, 192, -12018},
                                           SteadyRow{SensorKind::kVoltage, 4, 192, 5000},
                                           SteadyRow{SensorKind::kVoltage, 8, 290, -4981},
                                           SteadyRow{SensorKind::kVoltage, 16, 192, 3300},
                                           SteadyRow{SensorKind::kVoltage, 32, 0, -5},
                                           SteadyRow{SensorKind::kVoltage, 64, 192, 1500},
                                           SteadyRow{SensorKind::kVoltage, 128, 174, 3000},
                                           SteadyRow{SensorKind::kVoltage, 256, 192, 3300},
                                           SteadyRow{SensorKind::kVoltage, 512, 216, 2502},
                                           SteadyRow{SensorKind::kVoltage, 1024, 147, 5009},
                                           SteadyRow{SensorKind::kVoltage, 2048, 206, 3296}));

// An hour is advanced in one call, and the full snapshot must stay equal, so the steady scenario
// ignores board time.
TEST(SteadyBoardOverTime, NeverChanges) {
    Sensors board(Scenario::kSteady);
    const std::vector<RawAnswer> before = allAnswers(board);
    board.advance(1h);
    EXPECT_EQ(allAnswers(board), before);
}

// --- Which requests the driver answers ---------------------------------------------------------

struct UnknownId {
    SensorKind kind;
    uint32_t id;
};

void PrintTo(const UnknownId& c, std::ostream* os) {
    *os << kindName(c.kind) << " " << c.id;
}

class UnknownReading : public ::testing::TestWithParam<UnknownId> {};

// An unknown id must fail in every setter as well as in the reads. Even setRefused with false has
// to report failure, although it asks for nothing to be hidden, because a known id answers true
// there.
TEST_P(UnknownReading, IsRefusedAndCannotBeControlled) {
    const UnknownId& c = GetParam();
    Sensors board(Scenario::kSteady);
    EXPECT_TRUE(answer(board, c.kind, c.id).refused);
    EXPECT_EQ(shown(board, c.kind, c.id), std::nullopt);
    EXPECT_FALSE(board.setRaw(c.kind, c.id, 1));
    EXPECT_FALSE(board.setRefused(c.kind, c.id, false));
    EXPECT_FALSE(board.clearOverride(c.kind, c.id));
    switch (c.kind) {
        case SensorKind::kThermal:
            EXPECT_FALSE(board.setTemperature(c.id, 40));
            break;
        case SensorKind::kFan:
            EXPECT_FALSE(board.setFanRpm(c.id, 3000));
            break;
        case SensorKind::kVoltage:
            EXPECT_FALSE(board.setMillivolts(c.id, 3300));
            break;
    }
}

// Selectors are single bits from 1 to 2048, so 0 (no bit), 3 (two bits), 4096 and 0x80000000 are
// all unknown. The ids 0x80000001 and 0xFFFFFFFF would turn into small or negative numbers if
// their top bits were dropped or read as a sign.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, UnknownReading,
    ::testing::Values(UnknownId{SensorKind::kThermal, 2},
                      UnknownId{SensorKind::kThermal, 0x80000001}, UnknownId{SensorKind::kFan, 5},
                      UnknownId{SensorKind::kFan, 0xFFFFFFFF}, UnknownId{SensorKind::kVoltage, 0},
                      UnknownId{SensorKind::kVoltage, 3}, UnknownId{SensorKind::kVoltage, 4096},
                      UnknownId{SensorKind::kVoltage, 0x80000000}));

TEST(EmptyFanHeader, ReadsAsStoppedAndTakesOnlyRawValues) {
    Sensors board(Scenario::kSteady);
    EXPECT_FALSE(board.setFanRpm(3, 2000));
    EXPECT_EQ(board.fan(3), (RawAnswer{.raw = 0xFFFF}));
    // A raw count is accepted where a speed isn't, because storing it needs no conversion. The
    // same 1800 that means 3000 rpm on fan 0 shows nothing here.
    ASSERT_TRUE(board.setRaw(SensorKind::kFan, 3, 1800));
    EXPECT_EQ(board.fan(3).raw, 1800u);
    EXPECT_EQ(board.shownRpm(3), std::nullopt) << "fan 3 has no conversion";
}

// --- Setting readings in physical units --------------------------------------------------------

// The stored raw value's conversion is at least as close to the value as its neighbours' and
// no further from it than one raw step.
void expectClosest(uint32_t raw, int value,
                   const std::function<std::optional<int32_t>(uint32_t)>& convert) {
    // With rails in steps of about 62.5 mV, setting 11400 on selector 1 should store 182: it gives
    // about 11375, 25 away, while 183 gives about 11437, 37 away. Comparing neighbours finds this
    // without knowing the step size.
    const std::optional<int32_t> here = convert(raw);
    ASSERT_TRUE(here.has_value());
    // Widened to 64 bits before subtracting, so the difference of two 32-bit values can't
    // overflow.
    const int64_t distance = std::abs(int64_t{*here} - value);
    // For raw 0 the lower neighbour wraps to 0xFFFFFFFF, which is unsigned arithmetic and well
    // defined. A neighbour that doesn't convert is skipped and not counted as closer.
    for (const uint32_t neighbour : {raw - 1, raw + 1}) {
        const std::optional<int32_t> there = convert(neighbour);
        if (!there) {
            continue;
        }
        EXPECT_LE(distance, std::abs(int64_t{*there} - value)) << "neighbour raw " << neighbour;
    }
    const std::optional<int32_t> below = convert(raw - 1);
    const std::optional<int32_t> above = convert(raw + 1);
    // Being no worse than both neighbours would also hold on a flat stretch far from the target.
    // Limiting the distance to the larger neighbouring step rules that out. When neither neighbour
    // converts, the step is 0 and the match must be exact.
    const int64_t step = std::max(below ? std::abs(int64_t{*here} - *below) : 0,
                                  above ? std::abs(int64_t{*above} - *here) : 0);
    EXPECT_LE(distance, step);
}

struct RailValue {
    uint32_t selector;
    int millivolts;
};

void PrintTo(const RailValue& c, std::ostream* os) {
    *os << "selector " << c.selector << " " << c.millivolts << " mV";
}

class SetMillivolts : public ::testing::TestWithParam<RailValue> {};

// The shown value must be the conversion of the stored raw value and not an echo of the requested
// millivolts, so a rail set to 11400 may show a slightly different number.
TEST_P(SetMillivolts, StoresTheClosestRawValue) {
    const RailValue& c = GetParam();
    Sensors board(Scenario::kSteady);
    ASSERT_TRUE(board.setMillivolts(c.selector, c.millivolts));
    const RawAnswer raw = board.voltage(c.selector);
    ASSERT_FALSE(raw.refused);
    EXPECT_EQ(board.shownMillivolts(c.selector), railValue(board, c.selector, raw.raw));
    expectClosest(raw.raw, c.millivolts,
                  [&](uint32_t r) { return railValue(board, c.selector, r); });
}

// The targets include both positive and negative rails. On the negative ones the closest raw value
// also depends on the reference, which stays at 192 here.
INSTANTIATE_TEST_SUITE_P(Rails, SetMillivolts,
                         ::testing::Values(RailValue{1, 12000}, RailValue{1, 11400},
                                           RailValue{1, 12631}, RailValue{2, -12000},
                                           RailValue{2, -11000}, RailValue{4, 4750},
                                           RailValue{8, -5000}, RailValue{8, -4500},
                                           RailValue{16, 3135}, RailValue{16, 3465},
                                           RailValue{64, 1234}, RailValue{128, 2900},
                                           RailValue{256, 4750}, RailValue{512, 1158},
                                           RailValue{1024, 4800}, RailValue{2048, 3000}));

// Out-of-range targets are accepted and clamped, so the setter still returns true. The upper end
// is 0xFFFF and not the 32-bit maximum, which is the form of a failed reading. As an
// unparameterised test, it runs in a suite named apart from Rails/SetMillivolts.
TEST(SetMillivolts, ValueBeyondTheReadingRangeGivesTheEndOfTheRange) {
    Sensors board(Scenario::kSteady);
    ASSERT_TRUE(board.setMillivolts(1, -500));
    EXPECT_EQ(board.voltage(1).raw, 0u);
    ASSERT_TRUE(board.setMillivolts(1, 10000000));
    EXPECT_EQ(board.voltage(1).raw, 0xFFFFu);
}

struct FanValue {
    uint32_t driverFan;
    int rpm;
};

void PrintTo(const FanValue& c, std::ostream* os) {
    *os << "fan " << c.driverFan << " " << c.rpm;
}

class SetFanRpm : public ::testing::TestWithParam<FanValue> {};

TEST_P(SetFanRpm, StoresTheClosestCount) {
    const FanValue& c = GetParam();
    Sensors board(Scenario::kSteady);
    ASSERT_TRUE(board.setFanRpm(c.driverFan, c.rpm));
    const RawAnswer raw = board.fan(c.driverFan);
    ASSERT_FALSE(raw.refused);
    // These speeds are all fast enough to have a running count, so the stopped marker would be a
    // wrong result even though it converts to a valid 0 rpm.
    ASSERT_NE(raw.raw, 0xFFFFu);
    EXPECT_EQ(board.shownRpm(c.driverFan), fanValue(c.driverFan, raw.raw));
    // The converter given to expectClosest rejects 0 and 0xFFFF and above, so the stopped marker
    // isn't weighed as a neighbour. For 700 rpm the count is 5,400,000 / 700, about 7714.
    expectClosest(raw.raw, c.rpm, [&](uint32_t count) -> std::optional<int32_t> {
        if (count == 0 || count >= 0xFFFF) {  // not running counts
            return std::nullopt;
        }
        return fanValue(c.driverFan, count);
    });
}

INSTANTIATE_TEST_SUITE_P(Fans, SetFanRpm,
                         ::testing::Values(FanValue{0, 3000}, FanValue{0, 5400}, FanValue{1, 1234},
                                           FanValue{2, 700}, FanValue{4, 12000}));

// The largest running count is 0xFFFE, or 65534, and 5,400,000 / 65534 is about 82 rpm. A request
// for 60 is nearer to 82 than to 0 and stays running, while 20 is nearer to 0 and stores the
// stopped count, as do 0 and negative speeds.
TEST(SetFanRpm, FanSlowerThanTheSlowestCountReadsAsSlowestOrStopped) {
    Sensors board(Scenario::kSteady);
    ASSERT_TRUE(board.setFanRpm(4, 60));
    EXPECT_NE(board.fan(4).raw, 0xFFFFu);
    EXPECT_EQ(board.shownRpm(4), 82) << "the slowest running count";
    for (const int rpm : {0, 20, -100}) {
        ASSERT_TRUE(board.setFanRpm(0, rpm));
        EXPECT_EQ(board.fan(0).raw, 0xFFFFu) << rpm << " rpm";
        EXPECT_EQ(board.shownRpm(0), 0) << rpm << " rpm";
    }
}

TEST(SetTemperature, StoresTheSignedByteAndClampsToItsRange) {
    const struct {
        int celsius;
        uint32_t raw;
        std::optional<int> shown;
    } cases[] = {
        {85, 0x55, 85},
        {0, 0x00, 0},
        {-20, 0xEC, -20},
        {127, 0x7F, 127},
        {300, 0x7F, 127},
        {-128, 0x80, -128},
        {-300, 0x80, -128},
        {-1, 0xFF, std::nullopt},  // reads like a failed sensor, as on the real board
    };
    Sensors board(Scenario::kSteady);
    for (const auto& c : cases) {
        ASSERT_TRUE(board.setTemperature(kProcessor, c.celsius));
        // Comparing the whole answer also proves that the upper bits, state code included, are 0
        // and that the reading isn't refused. For -20 the byte is 256 - 20 = 236, or 0xEC, without
        // sign extension into the other bits.
        EXPECT_EQ(board.thermal(kProcessor), (RawAnswer{.raw = c.raw})) << c.celsius;
        EXPECT_EQ(board.shownCelsius(kProcessor), c.shown) << c.celsius;
    }
    EXPECT_EQ(board.shownCelsius(kMainBoard), 32) << "the other sensor is untouched";
}

// --- The negative rails and their reference ---------------------------------------------------

TEST(NegativeRails, FollowTheReferenceRawValue) {
    Sensors board(Scenario::kSteady);
    const uint32_t minus12Before = board.voltage(2).raw;
    const uint32_t minus5Before = board.voltage(8).raw;
    ASSERT_TRUE(board.setRaw(SensorKind::kVoltage, kReferenceSelector, 143));

    EXPECT_NE(board.voltage(2).raw, minus12Before);
    EXPECT_NE(board.voltage(8).raw, minus5Before);
    expectClosest(board.voltage(2).raw, -12000,
                  [&](uint32_t r) { return libraryValue(kVoltageIdentifierBase + 2, r, 143); });
    expectClosest(board.voltage(8).raw, -5000,
                  [&](uint32_t r) { return libraryValue(kVoltageIdentifierBase + 8, r, 143); });
}

TEST(NegativeRails, KeepTheirValueWhenTheThreePointThreeVoltRailIsSet) {
    Sensors board(Scenario::kSteady);
    // The order matters: the rail is set while the reference is 192, and the reference moves
    // afterwards. The test passes only if the raw answer is worked out again from the wanted
    // -11500, and not frozen when it was set.
    ASSERT_TRUE(board.setMillivolts(2, -11500));
    ASSERT_TRUE(board.setMillivolts(kReferenceSelector, 3000));
    EXPECT_EQ(board.voltage(kReferenceSelector).raw, 175u);  // 3000 / 17.1875 = 174.5
    expectClosest(board.voltage(2).raw, -11500,
                  [&](uint32_t r) { return libraryValue(kVoltageIdentifierBase + 2, r, 175); });
}

TEST(NegativeRails, FailWhenTheReferenceFailsButStillAnswer) {
    Sensors board(Scenario::kSteady);
    // Two ways for the reference to fail are tried: a refused request, and an answer that holds
    // the failure value. Both must lead to the same result for the rails that depend on it.
    for (const bool refuse : {true, false}) {
        if (refuse) {
            ASSERT_TRUE(board.setRefused(SensorKind::kVoltage, kReferenceSelector, true));
        } else {
            ASSERT_TRUE(board.setRaw(SensorKind::kVoltage, kReferenceSelector, 0xFFFFFFFF));
        }
        // Only the shown value is lost. The raw requests for selectors 2 and 8 are still answered,
        // as checked below, so a reader must not take an unshown rail for a refused one.
        for (const uint32_t selector : {2u, 8u}) {
            EXPECT_EQ(board.shownMillivolts(selector), std::nullopt) << selector;
        }
        // The rails themselves are measured against the board's own 3.3V rail.
        EXPECT_EQ(board.voltage(2), (RawAnswer{.raw = 192}));
        EXPECT_EQ(board.voltage(8), (RawAnswer{.raw = 290}));
        EXPECT_EQ(board.shownMillivolts(1), 12000) << "other rails do not need the reference";
        // Removes the failure before the next round, which would otherwise start with the refusal
        // still in force and hide what the raw failure value does.
        ASSERT_TRUE(board.clearOverride(SensorKind::kVoltage, kReferenceSelector));
    }
}

// --- Raw values, failure forms and refusals ----------------------------------------------------

struct RawCase {
    SensorKind kind;
    uint32_t id;
    uint32_t raw;
    std::optional<int> shown;
};

void PrintTo(const RawCase& c, std::ostream* os) {
    *os << kindName(c.kind) << " " << c.id << " raw 0x" << std::hex << c.raw;
}

class SetRaw : public ::testing::TestWithParam<RawCase> {};

// A raw value is answered unchanged, all 32 bits of it, even when it has no conversion. Failure
// therefore appears in the shown value and not as a refusal.
TEST_P(SetRaw, AnswersExactlyThatValue) {
    const RawCase& c = GetParam();
    Sensors board(Scenario::kSteady);
    ASSERT_TRUE(board.setRaw(c.kind, c.id, c.raw));
    EXPECT_EQ(answer(board, c.kind, c.id), (RawAnswer{.raw = c.raw}));
    EXPECT_EQ(shown(board, c.kind, c.id), c.shown);
}

// For thermal readings the low byte decides: 0x80000046 has 0x46, which is 70, and 0xC00000F6 has
// 0xF6, which is -10, whatever the state bits say. A low byte of 0xFF means failure under either
// state. For fans, 0 and 0xFFFFFFFF are failures, but 0xFFFF is a valid stopped fan. Selector 32
// gives -5 for raw 77 just as it does for raw 0.
INSTANTIATE_TEST_SUITE_P(
    FailureFormsAndStates, SetRaw,
    ::testing::Values(RawCase{SensorKind::kThermal, kProcessor, 0xFF, std::nullopt},
                      RawCase{SensorKind::kThermal, kMainBoard, 0x400000FF, std::nullopt},
                      RawCase{SensorKind::kThermal, kProcessor, 0x80000046, 70},
                      RawCase{SensorKind::kThermal, kProcessor, 0xC00000F6, -10},
                      RawCase{SensorKind::kFan, 0, 0, std::nullopt},
                      RawCase{SensorKind::kFan, 2, 0xFFFFFFFF, std::nullopt},
                      RawCase{SensorKind::kFan, 1, 0xFFFF, 0},
                      RawCase{SensorKind::kFan, 4, 1800, 3000},
                      RawCase{SensorKind::kVoltage, 1, 0xFFFFFFFF, std::nullopt},
                      RawCase{SensorKind::kVoltage, 1, 224, 14000},
                      RawCase{SensorKind::kVoltage, 32, 77, -5}));

// Refusal is kept apart from the pinned value: lifting it brings back the count set before,
// 5,400,000 / 2000 = 2700, and not the board's own 1800. Only clearOverride drops the pinned
// value.
TEST(Overrides, RefusalHidesAndKeepsTheValueUntilCleared) {
    Sensors board(Scenario::kSteady);
    ASSERT_TRUE(board.setFanRpm(0, 2000));
    const RawAnswer pinned = board.fan(0);
    ASSERT_TRUE(board.setRefused(SensorKind::kFan, 0, true));
    EXPECT_EQ(board.fan(0), (RawAnswer{.refused = true}));
    EXPECT_EQ(board.shownRpm(0), std::nullopt);
    EXPECT_EQ(board.fan(1).raw, 2160u) << "only the one fan is refused";

    ASSERT_TRUE(board.setRefused(SensorKind::kFan, 0, false));
    EXPECT_EQ(board.fan(0), pinned);

    ASSERT_TRUE(board.clearOverride(SensorKind::kFan, 0));
    EXPECT_EQ(board.fan(0), (RawAnswer{.raw = 1800}));
}

// A reading holds one pinned value at a time, and the latest setter wins in both directions.
// Clearing then returns to the board's 192, not to an earlier setting.
TEST(Overrides, RawAndPhysicalValuesReplaceEachOther) {
    Sensors board(Scenario::kSteady);
    ASSERT_TRUE(board.setMillivolts(1, 11000));
    ASSERT_TRUE(board.setRaw(SensorKind::kVoltage, 1, 0xFFFFFFFF));
    EXPECT_EQ(board.voltage(1).raw, 0xFFFFFFFFu);
    ASSERT_TRUE(board.setMillivolts(1, 11000));
    EXPECT_EQ(board.voltage(1).raw, 176u);  // 11000 / 62.5
    ASSERT_TRUE(board.clearOverride(SensorKind::kVoltage, 1));
    EXPECT_EQ(board.voltage(1).raw, 192u);
}

// --- The demo board ----------------------------------------------------------------------------

TEST(DemoBoard, StartsAsTheFixedBoard) {
    EXPECT_EQ(allAnswers(Sensors(Scenario::kDemo)), allAnswers(Sensors(Scenario::kSteady)));
}

// Runs four hours of board time in steps of one second, 14,400 in all, checking bounds at each
// step. ASSERT is used inside the loop so that a board out of bounds stops at the first bad second
// instead of reporting thousands.
TEST(DemoBoard, StaysWithinBoundsAndFansFollowTheProcessor) {
    Sensors board(Scenario::kDemo);
    const Sensors fixed(Scenario::kSteady);
    std::set<int> processorSeen;
    std::set<int> mainBoardSeen;
    std::set<uint32_t> twelveVoltRawSeen;
    // Starting at the opposite extremes makes the first reading set both the hottest and the
    // coolest value, so the fan speeds are filled in from the first second.
    int hottest = INT32_MIN;
    int coolest = INT32_MAX;
    int fanWhenHottest = 0;
    int fanWhenCoolest = 0;
    for (int second = 0; second < 4 * 3600; ++second) {
        board.advance(1s);
        const std::optional<int> processor = board.shownCelsius(kProcessor);
        const std::optional<int> mainBoard = board.shownCelsius(kMainBoard);
        ASSERT_TRUE(processor && mainBoard);
        ASSERT_GE(*processor, 35);
        ASSERT_LE(*processor, 75);
        ASSERT_GE(*mainBoard, 28);
        ASSERT_LE(*mainBoard, 45);
        processorSeen.insert(*processor);
        mainBoardSeen.insert(*mainBoard);
        twelveVoltRawSeen.insert(board.voltage(1).raw);
        for (const uint32_t fan : kRunningFans) {
            const std::optional<int> rpm = board.shownRpm(fan);
            ASSERT_TRUE(rpm.has_value());
            ASSERT_GT(*rpm, 0) << "fan " << fan;
        }
        for (const uint32_t selector : kSelectors) {
            const std::optional<int> millivolts = board.shownMillivolts(selector);
            // Dereferenced without a check because the steady board shows a value for all the
            // selectors in this list, as the table of fixed values requires.
            const int nominal = *fixed.shownMillivolts(selector);
            ASSERT_TRUE(millivolts.has_value());
            // The allowance is 2 % of the nominal value but at least 150 mV: 240 mV for 12000, and
            // 150 mV for 3300, where 2 % would be only 66 mV.
            ASSERT_LE(std::abs(*millivolts - nominal), std::max(150, std::abs(nominal) / 50))
                << "selector " << selector;
        }
        // Strictly greater, so the fan speed belongs to the first second at which the extreme was
        // reached. The fan is read after the same advance as the temperature.
        if (*processor > hottest) {
            hottest = *processor;
            fanWhenHottest = *board.shownRpm(0);
        }
        if (*processor < coolest) {
            coolest = *processor;
            fanWhenCoolest = *board.shownRpm(0);
        }
    }
    // Bounds alone would be met by a board that never moves, so these checks ask for real
    // movement: a spread of 15 degrees, several distinct readings, and a fan more than 500 rpm
    // faster at the hottest point.
    EXPECT_GE(hottest - coolest, 15) << "the load moves the processor temperature";
    EXPECT_GE(processorSeen.size(), 15u);
    EXPECT_GE(mainBoardSeen.size(), 3u);
    EXPECT_GE(twelveVoltRawSeen.size(), 2u) << "rails ripple";
    EXPECT_GT(fanWhenHottest, fanWhenCoolest + 500);
    EXPECT_EQ(board.thermal(kProcessor).raw >> 30, 0u) << "state code";
}

TEST(DemoBoard, ResetGoesBackToPowerUpWithEveryOverrideCleared) {
    Sensors board(Scenario::kDemo);
    board.advance(60s);
    ASSERT_TRUE(board.setTemperature(1, 70));
    ASSERT_TRUE(board.setRefused(SensorKind::kFan, 0, true));
    board.advance(Sensors::kDemoStep - 1ms);  // a part step, carried until reset
    board.reset();
    EXPECT_EQ(allAnswers(board), allAnswers(Sensors(Scenario::kDemo)));
    // If reset kept the part step, this last millisecond would complete it and move the board one
    // step ahead of a new one.
    board.advance(1ms);
    EXPECT_EQ(allAnswers(board), allAnswers(Sensors(Scenario::kDemo)));
}

TEST(DemoBoard, DependsOnlyOnTheTotalTimeAdvanced) {
    Sensors inOneGo(Scenario::kDemo);
    Sensors inPieces(Scenario::kDemo);
    Sensors oneStepShort(Scenario::kDemo);
    inOneGo.advance(60s);
    // 200 pieces of 300 ms make the same 60 s, so a remainder lost at the end of any call would
    // leave this board behind.
    for (int i = 0; i < 200; ++i) {
        inPieces.advance(300ms);
    }
    // The two calls add up to 59.999 s, one millisecond short of the last step. The board must
    // differ until that millisecond arrives and then match exactly.
    oneStepShort.advance(60s - Sensors::kDemoStep);
    oneStepShort.advance(Sensors::kDemoStep - 1ms);  // time short of a step is carried
    EXPECT_EQ(allAnswers(inPieces), allAnswers(inOneGo));
    EXPECT_NE(allAnswers(oneStepShort), allAnswers(inOneGo));
    oneStepShort.advance(1ms);
    EXPECT_EQ(allAnswers(oneStepShort), allAnswers(inOneGo));
}

TEST(DemoBoard, AnOverlongGapCountsAsTheLongestAdvance) {
    Sensors capped(Scenario::kDemo);
    Sensors longest(Scenario::kDemo);
    Sensors shorter(Scenario::kDemo);
    // Far more time than the longest advance is asked for, and the result must equal that of
    // kLongestAdvance. The third board, one step shorter, shows that the limit is exact and that
    // the board is still moving there.
    capped.advance(std::chrono::milliseconds::max());
    longest.advance(Sensors::kLongestAdvance);
    shorter.advance(Sensors::kLongestAdvance - Sensors::kDemoStep);
    EXPECT_EQ(allAnswers(capped), allAnswers(longest));
    EXPECT_NE(allAnswers(shorter), allAnswers(longest));
}

TEST(DemoBoard, PinnedReadingsHoldUntilCleared) {
    Sensors board(Scenario::kDemo);
    // 90 lies outside the 35 to 75 range of the demo processor, so the reading after clearing
    // can't be the pinned one by chance.
    ASSERT_TRUE(board.setTemperature(kProcessor, 90));
    ASSERT_TRUE(board.setFanRpm(0, 3000));
    ASSERT_TRUE(board.setMillivolts(1, 12000));
    board.advance(10min);
    EXPECT_EQ(board.shownCelsius(kProcessor), 90);
    EXPECT_EQ(board.fan(0).raw, 1800u);
    EXPECT_EQ(board.voltage(1).raw, 192u);

    ASSERT_TRUE(board.clearOverride(SensorKind::kThermal, kProcessor));
    // Read with no advance in between: clearing must give back the demo value at once.
    const std::optional<int> living = board.shownCelsius(kProcessor);
    ASSERT_TRUE(living.has_value());
    EXPECT_GE(*living, 35);
    EXPECT_LE(*living, 75);
}

}  // namespace
}  // namespace sentrim::sim
