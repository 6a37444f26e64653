// The sensor readings of libkbio against the steady simulated board: the processor average with
// its priming, offset and hot flag, fans and voltages with their failure forms, and the readings
// of all sensors at once.
#include <barrier>
#include <thread>

#include "kbio_api.h"
#include "simulated_board_fixture.h"

namespace {

using sentrim::testing::SimulatedBoard;

using KbioSensors = SimulatedBoard;

// Splits the value low byte first, the byte order of request inputs in the log, so word(0x85)
// gives 85 00 00 00.
std::vector<uint8_t> word(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

TEST_F(KbioSensors, FirstProcessorReadingPrimesTheHistoryWith31Requests) {
    takeLog();
    EXPECT_EQ(KBIO_MonitorThermal(1), 40);
    auto log = takeLog();
    // One reading needs one request, so 31 means 30 more were spent filling the history. The two
    // CMOS reads do not multiply with them: they belong to the finished reading, not to each
    // sample.
    EXPECT_EQ(countCode(log, IOCTL_KBIO_READ_THERMAL), 31u);
    EXPECT_EQ(countCode(log, IOCTL_KBIO_READ_CMOS), 2u);
    for (const auto& entry : log) {
        if (entry.code == IOCTL_KBIO_READ_THERMAL) {
            EXPECT_EQ(entry.input, word(1));
        }
    }
    // Later readings cost one thermal request and the two CMOS reads (0x85, then 0x7C).
    EXPECT_EQ(KBIO_MonitorThermal(0x80000001), 40);
    // takeLog also empties the log, so these three entries belong to the second reading alone. The
    // selector 0x80000001 picked the processor just as 1 does, and its top bit did not reach the
    // driver, which was still sent word(1).
    log = takeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].code, IOCTL_KBIO_READ_THERMAL);
    EXPECT_EQ(log[0].input, word(1));
    EXPECT_EQ(log[1].input, word(0x85));
    EXPECT_EQ(log[2].input, word(0x7C));
}

TEST_F(KbioSensors, RefusedProcessorReadingFailsAndDoesNotPrime) {
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_READ_THERMAL, "once"));
    takeLog();
    EXPECT_EQ(KBIO_MonitorThermal(1), -1);
    // The refused call gives up after its first request. The next one again costs 31 thermal
    // requests, which shows that the failure left no partly filled history behind.
    EXPECT_EQ(takeLog().size(), 1u);
    EXPECT_EQ(KBIO_MonitorThermal(1), 40);
    EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_READ_THERMAL), 31u);
}

TEST_F(KbioSensors, ThermalOffsetInCmos7CCorrectsTheAverageByHalf) {
    struct Case {
        uint8_t offset;
        int32_t expected;
    };
    // The offset is a signed byte, halved towards zero and subtracted. 5 gives 40 - 2 = 38; 0xFB
    // is -5, halved to -2, so 40 + 2 = 42; 1 halves to 0 and changes nothing. Rounding down
    // instead would turn -5 into -3 and give 43.
    for (const Case c : {Case{5, 38}, Case{0xFB, 42}, Case{1, 40}, Case{0, 40}}) {
        SCOPED_TRACE(int{c.offset});
        ASSERT_TRUE(control_->setCmos(0x7C, c.offset));
        // Only the first pass primes the history. The later cases still start from 40, so the
        // offset must be applied to the result and not be stored in the averaged samples.
        EXPECT_EQ(KBIO_MonitorThermal(1), c.expected);
    }
}

TEST_F(KbioSensors, ProcessorHotFlagSetsBit31) {
    ASSERT_TRUE(control_->setCmos(0x85, 0x01));
    // 0x80000028 is bit 31 over 0x28, which is 40. The cast is needed because the export returns a
    // signed word, which is negative once that bit is set.
    EXPECT_EQ(static_cast<uint32_t>(KBIO_MonitorThermal(1)), 0x80000028u);
    ASSERT_TRUE(control_->setCmos(0x85, 0x00));
    EXPECT_EQ(KBIO_MonitorThermal(1), 40);
}

// A processor below zero is cold, not hot: without the hot flag its word carries the temperature
// in its low byte with the state bits clear (with the flag, state 3 as before). An average of
// exactly -1 has the failure form.
TEST_F(KbioSensors, AProcessorBelowZeroReadsItsTemperatureWithTheStateBitsClear) {
    command("sensor temp 1 -5");
    // Thirty readings of -5 fill the history (the first one primes it with 31 requests).
    for (int i = 0; i < 30; ++i) {
        KBIO_MonitorThermal(1);
    }
    EXPECT_EQ(static_cast<uint32_t>(KBIO_MonitorThermal(1)), 0xFBu);
    // With the flag set the same -5 comes back as the full sign-extended word, 0xFFFFFFFB, where
    // without it only the low byte 0xFB remained.
    ASSERT_TRUE(control_->setCmos(0x85, 0x01));
    EXPECT_EQ(static_cast<uint32_t>(KBIO_MonitorThermal(1)), 0xFFFFFFFBu);
    ASSERT_TRUE(control_->setCmos(0x85, 0x00));
    command("sensor temp 1 -1");
    // The history is already full of -5, so the new temperature does not prime it again. It takes
    // 30 readings to push the old samples out; fewer would leave an average between -5 and -1.
    for (int i = 0; i < 30; ++i) {
        KBIO_MonitorThermal(1);
    }
    // -1 masked to its low byte is 0xFF, which differs from the 0xFFFFFFFF that a failed reading
    // returns.
    EXPECT_EQ(static_cast<uint32_t>(KBIO_MonitorThermal(1)), 0xFFu);
}

TEST_F(KbioSensors, OtherSensorsReturnTheDriversValueUnchanged) {
    // Bits 31 and 30 are set in the raw value on purpose: the processor path works on those state
    // bits, while sensor 0 must hand them through as they came.
    command("sensor raw thermal 0 0xC000001E");
    takeLog();
    EXPECT_EQ(static_cast<uint32_t>(KBIO_MonitorThermal(0)), 0xC000001Eu);
    EXPECT_EQ(takeLog().size(), 1u);        // no CMOS reads, no priming
    EXPECT_EQ(KBIO_MonitorThermal(7), -1);  // the board has no sensor 7
}

TEST_F(KbioSensors, ProcessorReadingsFromTwoThreadsPrimeOnceAndStaySteady) {
    constexpr int kReadings = 150;
    // Releases both threads together, so that they compete for the first reading, the one that
    // primes.
    std::barrier start(2);
    // Each thread appends only to its own vector, and the vectors are read after the joins, so
    // they need no lock.
    std::vector<int32_t> results[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kReadings; ++i) {
                results[t].push_back(KBIO_MonitorThermal(1));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& list : results) {
        for (const int32_t r : list) {
            ASSERT_EQ(r, 40);
        }
    }
    // 30 priming requests plus one for each of the 300 readings makes 330. If both threads had
    // primed, the count would be 360.
    EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_READ_THERMAL), 30u + 2 * kReadings);
}

TEST_F(KbioSensors, FanCountsAndTheirFailureForms) {
    struct Case {
        const char* raw;
        int32_t result;
        int32_t speed;
        int32_t status;
    };
    // A result of 1 does not imply a running fan: 0xFFFF succeeds with status 0. The two failing
    // values still write both outputs, a speed of 0 for raw 0 and of -1 for 0xFFFFFFFF.
    const Case cases[] = {
        {"1800", 1, 3000, 1},
        {"0xFFFF", 1, 65535, 0},
        {"0", 0, 0, 0},
        {"0xFFFFFFFF", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        command(std::string("sensor raw fan 0 ") + c.raw);
        int32_t speed = 123, status = 123;
        EXPECT_EQ(KBIO_GetFanSpeed(0, &speed, &status), c.result);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(status, c.status);
    }
    // Unlike a bad raw value, a refused request leaves speed and status as the caller had them,
    // here 123.
    command("sensor refuse fan 0 on");
    int32_t speed = 123, status = 123;
    EXPECT_EQ(KBIO_GetFanSpeed(0, &speed, &status), 0);
    EXPECT_EQ(speed, 123);
    EXPECT_EQ(status, 123);
    EXPECT_EQ(KBIO_GetFanSpeed(0, nullptr, &status), 0);
}

TEST_F(KbioSensors, CallerFanNumbersMapToDriverFans) {
    struct Case {
        int32_t fan;
        uint32_t driverFan;
        int32_t rpm;
    };
    // Callers' numbers 0 and 1 share driver fan 0, and 2 becomes driver fan 1. KBIO_GetAllStatus
    // does not use this mapping: it asks for driver fan 2 directly and so reads 2000 where a
    // caller's fan 2 reads 2500.
    const Case cases[] = {{0, 0, 3000}, {1, 0, 3000}, {2, 1, 2500}, {4, 4, 1500}};
    takeLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fan);
        int32_t speed = 0, status = 0;
        EXPECT_EQ(KBIO_GetFanSpeed(c.fan, &speed, &status), 1);
        EXPECT_EQ(speed, c.rpm);
        EXPECT_EQ(status, 1);
        const auto log = takeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].code, IOCTL_KBIO_READ_FAN);
        EXPECT_EQ(log[0].input, word(c.driverFan));
    }
}

TEST_F(KbioSensors, VoltagesInMillivolts) {
    struct Case {
        int32_t selector;
        int32_t millivolts;
    };
    // 12V raw 192 and 3.3V raw 192 on the steady board; selector 32 is always -5.
    const Case cases[] = {{1, 12000}, {16, 3300}, {4, 5000}, {32, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        int32_t millivolts = 0;
        EXPECT_EQ(KBIO_MonitorVoltage(c.selector, &millivolts), 1);
        EXPECT_EQ(millivolts, c.millivolts);
    }
    // The raw value changes but the result must not, which shows that selector 32 does not depend
    // on what the board answers.
    command("sensor raw volt 32 0x1234");
    int32_t millivolts = 0;
    EXPECT_EQ(KBIO_MonitorVoltage(32, &millivolts), 1);
    EXPECT_EQ(millivolts, -5);
}

TEST_F(KbioSensors, VoltageFailureForms) {
    command("sensor raw volt 1 0xFFFFFFFF");
    int32_t millivolts = 0;
    EXPECT_EQ(KBIO_MonitorVoltage(1, &millivolts), 0);
    command("sensor refuse volt 4 on");
    EXPECT_EQ(KBIO_MonitorVoltage(4, &millivolts), 0);
    EXPECT_EQ(KBIO_MonitorVoltage(4, nullptr), 0);
}

// Selectors 2 and 8 read the reference channel 16 first; a reference of -1 fails the reading and
// leaves the stored reference (seen through the conversion export) as it was.
TEST_F(KbioSensors, NegativeRailsRefreshTheVoltageReference) {
    int32_t converted = 0;
    KBIO_TransrateBiosParameterToRaw(0x80000002, 192, &converted, 1);
    EXPECT_EQ(converted, 3265);  // the reference 143 of a freshly loaded library

    command("sensor raw volt 16 0xFFFFFFFF");
    takeLog();
    int32_t millivolts = 0;
    EXPECT_EQ(KBIO_MonitorVoltage(2, &millivolts), 0);
    const auto log = takeLog();
    // A single request, for channel 16, shows that the call stops at the bad reference and never
    // asks for rail 2 itself.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].input, word(16));
    KBIO_TransrateBiosParameterToRaw(0x80000002, 192, &converted, 1);
    EXPECT_EQ(converted, 3265);

    // Removes the forced value, so channel 16 answers its steady 192 again and the next
    // negative-rail reading can store it.
    command("sensor clear volt 16");
    EXPECT_EQ(KBIO_MonitorVoltage(8, &millivolts), 1);
    EXPECT_EQ(millivolts, -4981);
    EXPECT_EQ(KBIO_MonitorVoltage(2, &millivolts), 1);
    EXPECT_EQ(millivolts, -12018);
    KBIO_TransrateBiosParameterToRaw(0x80000002, 192, &converted, 1);
    // The arguments are those of the first conversion, which gave 3265, so the stored reference
    // alone accounts for the difference.
    EXPECT_EQ(converted, -12018);  // now converted with the reference 192 the board answered
}

TEST_F(KbioSensors, AllStatusReadsEverySensorInOrder) {
    // The status record carries this word unchanged, with neither the averaging nor the CMOS
    // corrections that KBIO_MonitorThermal applies to the processor.
    command("sensor raw thermal 1 0x40000029");
    int32_t record[KBIO_STATUS_RECORD_WORDS];
    std::fill(std::begin(record), std::end(record), 0x5A5A5A5A);
    takeLog();
    ASSERT_EQ(KBIO_GetAllStatus(record), 1);
    const int32_t expected[KBIO_STATUS_RECORD_WORDS] = {
        0x40000029, 32, 3000, 2000, 1500, 12000, 3300, 5000, 3000, 1500, 3300,
        // The negative rails use the stored reference, 143 in a fresh library.
        0, 0};
    // The last two words are compared with the conversion export, given the raw values 192 and
    // 290, rather than with literals, since they depend on the stored reference. The zeros in the
    // table above only fill their places.
    int32_t negative[2] = {0, 0};
    KBIO_TransrateBiosParameterToRaw(0x80000002, 192, &negative[0], 1);
    KBIO_TransrateBiosParameterToRaw(0x80000008, 290, &negative[1], 1);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(record[i], expected[i]) << "word " << i;
    }
    EXPECT_EQ(record[11], negative[0]);
    EXPECT_EQ(record[12], negative[1]);

    const auto log = takeLog();
    ASSERT_EQ(log.size(), 13u);
    // Entry i is the request behind record word i, so a change of order also moves the words
    // callers read. The processor comes before the board sensor, and 13 requests for 13 words
    // leave no room for CMOS reads or priming.
    const std::pair<uint32_t, uint32_t> order[] = {
        {IOCTL_KBIO_READ_THERMAL, 1},   {IOCTL_KBIO_READ_THERMAL, 0},
        {IOCTL_KBIO_READ_FAN, 0},       {IOCTL_KBIO_READ_FAN, 2},
        {IOCTL_KBIO_READ_FAN, 4},       {IOCTL_KBIO_READ_VOLTAGE, 1},
        {IOCTL_KBIO_READ_VOLTAGE, 16},  {IOCTL_KBIO_READ_VOLTAGE, 4},
        {IOCTL_KBIO_READ_VOLTAGE, 128}, {IOCTL_KBIO_READ_VOLTAGE, 64},
        {IOCTL_KBIO_READ_VOLTAGE, 256}, {IOCTL_KBIO_READ_VOLTAGE, 2},
        {IOCTL_KBIO_READ_VOLTAGE, 8}};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].code, order[i].first) << i;
        EXPECT_EQ(log[i].input, word(order[i].second)) << i;
    }
}

TEST_F(KbioSensors, AllStatusLeavesZeroForARefusedRequest) {
    command("sensor refuse fan 2 on");
    int32_t record[KBIO_STATUS_RECORD_WORDS] = {};
    ASSERT_EQ(KBIO_GetAllStatus(record), 1);
    // Driver fan 2 fills word 3. Its refusal costs only that word: the call still returns 1 and
    // word 2 keeps its speed.
    EXPECT_EQ(record[3], 0);
    EXPECT_EQ(record[2], 3000);
}

TEST(KbioSensorsWithoutDriver, EachReadingFailsWithItsValue) {
    sentrim::testing::BoardsimProcess root;  // no simulator started
    int32_t speed = 5, status = 5, millivolts = 5;
    int32_t record[KBIO_STATUS_RECORD_WORDS] = {};
    EXPECT_EQ(KBIO_MonitorThermal(1), -1);
    EXPECT_EQ(KBIO_GetFanSpeed(0, &speed, &status), 0);
    EXPECT_EQ(KBIO_MonitorVoltage(1, &millivolts), 0);
    // A refused sensor still lets this call return 1, but with no driver to reach it returns -1.
    // The other outputs keep their starting 5.
    EXPECT_EQ(KBIO_GetAllStatus(record), -1);
    EXPECT_EQ(speed, 5);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(millivolts, 5);
}

}  // namespace
