// The threshold functions of the monitoring API against the steady simulated board, through the
// back-end of the suite's target (snt_api_suite.h). What reached the firmware is read from the
// board's parameter record directly.
#include <optional>
#include <span>
#include <string>

#include "parameter_record_access.h"
#include "snt_api_suite.h"

namespace sentrim::testing {

namespace {

constexpr size_t kFan0 = KBIO_BPR_FAN_0;
constexpr size_t kFan2 = KBIO_BPR_FAN_2;
constexpr size_t kVoltage1 = KBIO_BPR_VOLTAGE_1;
constexpr size_t kVoltage2 = KBIO_BPR_VOLTAGE_2;
constexpr size_t kVoltage8 = KBIO_BPR_VOLTAGE_8;

uint32_t enableOf(const BiosParameterRecord& record, size_t block) {
    return wordAt(record, block + KBIO_THRESHOLD_ENABLE);
}
uint32_t firstOf(const BiosParameterRecord& record, size_t block) {
    return wordAt(record, block + KBIO_THRESHOLD_FIRST_LIMIT);
}
uint32_t secondOf(const BiosParameterRecord& record, size_t block) {
    return wordAt(record, block + KBIO_THRESHOLD_SECOND_LIMIT);
}

// A limit and the raw value it is stored as; none when the call must refuse it.
struct LimitCase {
    int32_t limit;
    std::optional<uint32_t> raw;
};

// Sets each case's limit as the first and then as the second limit (the other one being `other`,
// stored as `otherRaw`) and checks what the record holds afterwards: the raw values, or the
// record unchanged when the call refused.
template <typename Set>
void expectStored(std::span<const LimitCase> cases, size_t block, int32_t other, uint32_t otherRaw,
                  Set set) {
    for (const LimitCase& c : cases) {
        for (const bool asFirst : {true, false}) {
            SCOPED_TRACE(std::to_string(c.limit) + (asFirst ? " as first" : " as second"));
            const BiosParameterRecord before = boardRecord();
            const int32_t result = asFirst ? set(c.limit, other) : set(other, c.limit);
            const BiosParameterRecord after = boardRecord();
            if (!c.raw) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(sameRecord(before, after));
                continue;
            }
            EXPECT_EQ(result, 1);
            EXPECT_EQ(enableOf(after, block), 1u);
            EXPECT_EQ(firstOf(after, block), asFirst ? *c.raw : otherRaw);
            EXPECT_EQ(secondOf(after, block), asFirst ? otherRaw : *c.raw);
        }
    }
}

TEST_P(SntApiSuite, FanLimitsAreStoredAsRawBytes) {
    ASSERT_EQ(SNTSetFanThreshold(0, 1, 3000, 2000, session_), 1);
    const BiosParameterRecord record = boardRecord();
    EXPECT_EQ(wordAt(record, 1544), 1u);
    EXPECT_EQ(wordAt(record, 1556), 80u);
    EXPECT_EQ(wordAt(record, 1552), 120u);

    static const LimitCase cases[] = {{941, 255}, {900, {}}, {300000, {}}, {0, 0}, {3000, 80}};
    expectStored(cases, kFan2, 2000, 120, [&](int32_t first, int32_t second) {
        return SNTSetFanThreshold(2, 1, first, second, session_);
    });
}

TEST_P(SntApiSuite, VoltageLimitsAreStoredAsRawBytes) {
    static const LimitCase cases[] = {{12000, 224}, {11000, 205}, {14000, {}}, {0, 0}};
    expectStored(cases, kVoltage1, 11000, 205, [&](int32_t first, int32_t second) {
        return SNTSetVoltageThreshold(1, 1, first, second, session_);
    });
}

// The getters return the conversions of the stored raw values, not the values written.
TEST_P(SntApiSuite, GettersConvertTheStoredRawValues) {
    ASSERT_EQ(SNTSetVoltageThreshold(1, 1, 12000, 11000, session_), 1);
    ASSERT_EQ(SNTSetFanThreshold(4, 1, 3000, 2000, session_), 1);
    int32_t enable = 7, first = 7, second = 7;
    ASSERT_EQ(SNTGetVoltageThreshold(1, &enable, &first, &second, session_), 1);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(first, 14000);   // raw 224 × 62.5
    EXPECT_EQ(second, 12812);  // raw 205 × 62.5, cut to whole millivolts
    ASSERT_EQ(SNTGetFanThreshold(4, &enable, &first, &second, session_), 1);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(first, 67567);   // 60000000 / trunc(80 × 11.11)
    EXPECT_EQ(second, 45011);  // 60000000 / trunc(120 × 11.11)
}

// enable 0 switches checking off without examining the limits; the stored ones stay.
TEST_P(SntApiSuite, DisablingKeepsTheStoredLimits) {
    ASSERT_EQ(SNTSetFanThreshold(0, 1, 3000, 2000, session_), 1);
    EXPECT_EQ(SNTSetFanThreshold(0, 0, 900, 300000, session_), 1);
    const BiosParameterRecord record = boardRecord();
    EXPECT_EQ(enableOf(record, kFan0), 0u);
    EXPECT_EQ(firstOf(record, kFan0), 80u);
    EXPECT_EQ(secondOf(record, kFan0), 120u);
    int32_t enable = 7, first = 7, second = 7;
    ASSERT_EQ(SNTGetFanThreshold(0, &enable, &first, &second, session_), 1);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(first, 67567);
    EXPECT_EQ(second, 45011);
}

// The negative rails' conversions depend on the 3.3 V reading (192 raw on the steady board).
// Only limits whose raw value fits a byte are stored; the others are refused, never cut down.
TEST_P(SntApiSuite, NegativeRailLimitsOutsideAByteAreRefused) {
    int32_t millivolts = 0;
    ASSERT_EQ(KBIO_MonitorVoltage(2, &millivolts), 1);  // this process's reference
    static const LimitCase minus12[] = {
        {-12000, {}},  // raw 292
        {0, {}},       // raw 359: 0 is not "no limit" on this rail
        {-18600, 255}, {-20000, 247}, {-64000, 2}, {-64190, {}},  // raw 0
        {-70000, {}},                                             // below zero
    };
    expectStored(minus12, kVoltage2, -20000, 247, [&](int32_t first, int32_t second) {
        return SNTSetVoltageThreshold(2, 1, first, second, session_);
    });
    static const LimitCase rail8[] = {
        {-5000, {}},                                // raw 289
        {-9000, 249}, {-20000, 140}, {-34000, {}},  // raw 0
        {-40000, {}},                               // below zero
    };
    expectStored(rail8, kVoltage8, -20000, 140, [&](int32_t first, int32_t second) {
        return SNTSetVoltageThreshold(8, 1, first, second, session_);
    });
}

// The check before the board is touched uses the reference this process read last; the board's
// reading may have moved since. The limits are converted again with the fresh reference before
// they are stored, so a limit that no longer fits a byte is refused rather than stored cut down.
TEST_P(SntApiSuite, ANegativeRailLimitIsCheckedAgainWithTheFreshReference) {
    int32_t millivolts = 0;
    command("sensor volt 16 2200");  // raw 128
    ASSERT_EQ(KBIO_MonitorVoltage(2, &millivolts), 1);
    command("sensor volt 16 3300");  // raw 192 again
    const BiosParameterRecord before = boardRecord();
    // At raw 128: -12000 gives 172 and -20000 gives 127; at 192: 292 and 247.
    EXPECT_EQ(SNTSetVoltageThreshold(2, 1, -12000, -20000, session_), 0);
    EXPECT_TRUE(sameRecord(before, boardRecord()));
}

TEST_P(SntApiSuite, ThermalThresholdsFromMinusOneTo127) {
    struct Case {
        int32_t threshold;
        bool accepted;
    };
    const Case cases[] = {{127, true}, {128, false}, {-2, false},
                          {-1, true},  {0, true},    {85, true}};
    for (const int32_t sensor : {1, 0}) {
        const size_t block = sensor == 1 ? KBIO_BPR_THERMAL_PROCESSOR : KBIO_BPR_THERMAL_BOARD;
        for (const Case& c : cases) {
            SCOPED_TRACE("sensor " + std::to_string(sensor) + ", " + std::to_string(c.threshold));
            const BiosParameterRecord before = boardRecord();
            EXPECT_EQ(SNTSetThermalThreshold(sensor, c.threshold, session_), c.accepted ? 1 : 0);
            const BiosParameterRecord after = boardRecord();
            if (!c.accepted) {
                EXPECT_TRUE(sameRecord(before, after));
                continue;
            }
            EXPECT_EQ(wordAt(after, block + KBIO_THERMAL_THRESHOLD_ENABLE),
                      c.threshold == -1 ? 0u : 1u);
            EXPECT_EQ(wordAt(after, block + KBIO_THERMAL_THRESHOLD_LIMIT),
                      static_cast<uint32_t>(c.threshold));
            int32_t threshold = 99;
            ASSERT_EQ(SNTGetThermalThreshold(sensor, &threshold, session_), 1);
            EXPECT_EQ(threshold, c.threshold);
        }
    }
    // Checking switched off by the firmware's own enable word reads as -1 too.
    BiosParameterRecord record = boardRecord();
    setWordAt(record, KBIO_BPR_THERMAL_BOARD + KBIO_THERMAL_THRESHOLD_ENABLE, 0);
    setWordAt(record, KBIO_BPR_THERMAL_BOARD + KBIO_THERMAL_THRESHOLD_LIMIT, 60);
    writeBoardRecord(record);
    int32_t threshold = 99;
    ASSERT_EQ(SNTGetThermalThreshold(0, &threshold, session_), 1);
    EXPECT_EQ(threshold, -1);
}

// Selectors, fans and sensors the board does not have are refused without a write, and getters
// leave their outputs alone.
TEST_P(SntApiSuite, UnknownSelectorsAreRefused) {
    takeLog();
    EXPECT_EQ(SNTSetVoltageThreshold(3, 1, 12000, 11000, session_), 0);
    EXPECT_EQ(SNTSetVoltageThreshold(3, 0, 0, 0, session_), 0);
    EXPECT_EQ(SNTSetVoltageThreshold(1024, 0, 0, 0, session_), 0);
    EXPECT_EQ(SNTSetFanThreshold(3, 1, 3000, 2000, session_), 0);
    EXPECT_EQ(SNTSetFanThreshold(3, 0, 0, 0, session_), 0);
    EXPECT_EQ(SNTSetThermalThreshold(2, 50, session_), 0);
    EXPECT_EQ(SNTSetFanThreshold(0, 2, 3000, 2000, session_), 0);  // enable is 0 or 1
    int32_t enable = 7, first = 7, second = 7;
    EXPECT_EQ(SNTGetVoltageThreshold(3, &enable, &first, &second, session_), 0);
    EXPECT_EQ(SNTGetFanThreshold(3, &enable, &first, &second, session_), 0);
    EXPECT_EQ(SNTGetThermalThreshold(2, &first, session_), 0);
    EXPECT_EQ(enable, 7);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 7);
    EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_WRITE_NONPAGED), 0u);
}

}  // namespace

}  // namespace sentrim::testing
