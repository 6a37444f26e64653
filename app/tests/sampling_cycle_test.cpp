// One sampling cycle against scripted readings: the texts it puts into the form, the maxima,
// the lamp, the log record, the samples it appends and which disks it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "form_sink.h"
#include "panel_state.h"
#include "sampling_cycle.h"
#include "sampling_settings.h"
#include "sensor_source.h"

namespace sentrim::app {

// Value boxes print as their control numbers in failure messages.
static void PrintTo(ValueBox box, std::ostream* out) {
    *out << controlNumber(box);
}

namespace {

// Readings a test sets; every reading succeeds unless it says otherwise.
class ScriptedSensors : public SensorSource {
  public:
    // One scripted answer: result is what fanSpeed returns, while speed and status go to the
    // out-parameters, and only when result is not 0.
    struct Fan {
        int32_t result = 1;
        int32_t speed = 0;
        int32_t status = 1;
    };

    // Keyed by the fan number the cycle asks for. Fan 2 feeds the case fan box; a request for a
    // number without an entry makes at() throw.
    std::map<int32_t, Fan> fans = {{0, {1, 3000, 1}}, {2, {1, 2000, 1}}};
    // Keyed by voltage selector; an empty optional makes that reading fail. The box shows volts
    // with two decimals, so -12018 under selector 2 becomes "-12.02".
    std::map<int32_t, std::optional<int32_t>> millivolts = {
        {1, 12000}, {2, -12018}, {4, 5000}, {16, 3300}, {64, 1500}, {128, 3000}, {256, 3300}};
    int32_t cpuResult = 40;
    int32_t mbResult = 32;
    int32_t cpuState = 0;  // written on a successful processor reading
    std::array<std::optional<uint8_t>, 4> diskCelsius = {35, 38, 41, 44};  // nullopt: fails
    // Disk numbers in call order, failed readings included, so a test can check exactly which
    // disks the cycle asked for.
    std::vector<int32_t> disksRead;

    // On failure both out-parameters stay untouched, as the tests for kept values need: a 0
    // written here would hide whether the cycle holds on to its last speed.
    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override {
        const Fan& f = fans.at(fan);
        if (f.result != 0) {
            *speed = f.speed;
            *status = f.status;
        }
        return f.result;
    }
    int32_t voltage(int32_t selector, int32_t* value) override {
        const auto reading = millivolts.at(selector);
        if (!reading) {
            return 0;
        }
        *value = *reading;
        return 1;
    }
    // Sensor 1 answers for the processor and any other number for the board. A result of -1 means
    // failure and leaves the state alone; other negative results, such as -5, count as good
    // temperatures.
    int32_t thermal(int32_t sensor, int32_t* state) override {
        const int32_t result = sensor == 1 ? cpuResult : mbResult;
        if (result != -1 && state != nullptr) {
            *state = cpuState;
        }
        return result;
    }
    int32_t smartAttribute(int32_t disk, int32_t attribute, SmartRecord& record) override {
        // Noted before the checks below, so a failing disk still counts as read.
        disksRead.push_back(disk);
        const auto celsius = diskCelsius.at(static_cast<size_t>(disk));
        if (attribute != 194 || !celsius) {
            return 0;
        }
        // The temperature sits in element 5: for disk 0 with its default script, record[5] is 35.
        // Element 0 repeats the attribute number.
        record = SmartRecord{194, 0x22, 0, 100, 100, *celsius, 0, 0, 0, 0, 0, 0};
        return 1;
    }
};

// Records what a cycle hands to the form, and what the panel held when the repaint came.
class RecordingSink : public FormSink {
  public:
    // Holds a reference, not a copy, so the panel must outlive the sink and later changes to it
    // are visible in requestRepaint.
    explicit RecordingSink(const PanelState& panel) : panel_(panel) {}

    std::map<ValueBox, std::string> shown;  // the latest text per box
    std::vector<ValueBox> order;            // every box in the order it was shown
    std::vector<bool> lamps;
    std::vector<LogRecord> records;
    std::vector<GraphSnapshot> atRepaint;

    void showText(ValueBox box, const std::string& text) override {
        shown[box] = text;
        order.push_back(box);
    }
    void showLamp(bool red) override { lamps.push_back(red); }
    void writeLogRecord(const LogRecord& record) override { records.push_back(record); }
    // The snapshot is taken inside the call, which fixes what a repaint would draw at that moment;
    // anything the cycle changes afterwards is absent from it.
    void requestRepaint() override { atRepaint.push_back(panel_.snapshot()); }

    // Counts from the order list because the shown map keeps just the last text and cannot tell a
    // box written again with the same text from one left alone.
    size_t timesShown(ValueBox box) const {
        return static_cast<size_t>(std::count(order.begin(), order.end(), box));
    }

  private:
    const PanelState& panel_;
};

class SamplingCycleTest : public ::testing::Test {
  protected:
    // The cycle works on the fixture's own objects, so a test may change sensors_ or settings_
    // between runs and the next run picks that up.
    SamplingCycle makeCycle(int diskCount = 1) {
        return SamplingCycle(sensors_, sink_, panel_, settings_, diskCount);
    }

    ScriptedSensors sensors_;
    PanelState panel_;
    // Must stay below panel_: members are built in declaration order and destroyed in reverse, so
    // the panel exists for the sink's whole life.
    RecordingSink sink_{panel_};
    SamplingSettings settings_;
};

TEST_F(SamplingCycleTest, OneCycleShowsEveryReadingAndKeepsThePanelTextsInStep) {
    SamplingCycle cycle = makeCycle(2);
    cycle.run();

    const std::map<ValueBox, std::string> expected = {
        {ValueBox::kCpuFan, "3000"},         {ValueBox::kCaseFan, "2000"},
        {ValueBox::kRail12V, "12.00"},       {ValueBox::kRailMinus12V, "-12.02"},
        {ValueBox::kRail5V, "5.00"},         {ValueBox::kRail3V3, "3.30"},
        {ValueBox::kCpuCore, "1.50"},        {ValueBox::kStandby, "3.30"},
        {ValueBox::kBattery, "3.00"},        {ValueBox::kCpuTemperature, "40"},
        {ValueBox::kBoardTemperature, "32"}, {ValueBox::kCpuMaximum, "40"},
        {ValueBox::kBoardMaximum, "32"},     {ValueBox::kDisk0Temperature, "35"},
        {ValueBox::kDisk0Maximum, "35"},     {ValueBox::kDisk1Temperature, "38"},
        {ValueBox::kDisk1Maximum, "38"},
    };
    EXPECT_EQ(sink_.shown, expected);
    // Goes through every box the panel knows, including those of disks 2 and 3, which were not
    // enumerated and must still hold an empty text.
    for (const auto& [box, text] : panel_.texts()) {
        const auto found = expected.find(box);
        EXPECT_EQ(text, found == expected.end() ? "" : found->second) << controlNumber(box);
    }
    // Fans, then the rails in their boxes' order, then each disk with its maximum, then both
    // maxima ahead of the two temperatures; every box once.
    const std::vector<ValueBox> order = {
        ValueBox::kCpuFan,           ValueBox::kCaseFan,          ValueBox::kRail12V,
        ValueBox::kRailMinus12V,     ValueBox::kRail5V,           ValueBox::kRail3V3,
        ValueBox::kStandby,          ValueBox::kBattery,          ValueBox::kCpuCore,
        ValueBox::kDisk0Temperature, ValueBox::kDisk0Maximum,     ValueBox::kDisk1Temperature,
        ValueBox::kDisk1Maximum,     ValueBox::kCpuMaximum,       ValueBox::kBoardMaximum,
        ValueBox::kCpuTemperature,   ValueBox::kBoardTemperature,
    };
    EXPECT_EQ(sink_.order, order);
    EXPECT_EQ(sink_.lamps, std::vector<bool>{false});
    EXPECT_TRUE(sink_.records.empty()) << "logging is off";
    ASSERT_EQ(sink_.atRepaint.size(), 1u);
}

// Four disks are enumerated so that each temperature box is tried and gets its dashes. A maximum
// needs a good reading first, so those boxes must receive no call at all.
TEST_F(SamplingCycleTest, FailedReadingsShowDashesAndLeaveTheMaximaUnshown) {
    sensors_.fans = {{0, {0, 0, 0}}, {2, {0, 0, 0}}};
    for (auto& [selector, reading] : sensors_.millivolts) {
        reading.reset();
    }
    sensors_.cpuResult = -1;
    sensors_.mbResult = -1;
    // Value-initialises the array, which leaves all four optionals empty, so each disk reading
    // fails.
    sensors_.diskCelsius = {};
    SamplingCycle cycle = makeCycle(4);
    cycle.run();

    for (const ValueBox box : kValueBoxes) {
        const bool isMaximum = box == ValueBox::kCpuMaximum || box == ValueBox::kBoardMaximum ||
                               std::find(kDiskMaximumBoxes.begin(), kDiskMaximumBoxes.end(), box) !=
                                   kDiskMaximumBoxes.end();
        if (isMaximum) {
            EXPECT_EQ(sink_.timesShown(box), 0u) << controlNumber(box);
            EXPECT_EQ(panel_.text(box), "") << controlNumber(box);
        } else {
            // operator[] inserts an empty string for a box that was never shown, so a missing call
            // fails this comparison too.
            EXPECT_EQ(sink_.shown[box], "---") << controlNumber(box);
            EXPECT_EQ(panel_.text(box), "---") << controlNumber(box);
        }
    }
}

// The reading itself succeeds here, but status 0 marks the speed as not valid: 4321 is discarded
// and 0 goes to both the box and the state. Dashes are for a failed call.
TEST_F(SamplingCycleTest, FanWithoutValidStatusShowsZero) {
    sensors_.fans[0] = {1, 4321, 0};
    SamplingCycle cycle = makeCycle();
    cycle.run();
    EXPECT_EQ(sink_.shown[ValueBox::kCpuFan], "0");
    EXPECT_EQ(cycle.state().fanSpeeds[0], 0);
}

// The bits 0xFFFFFFFB are -5 when signed: standby shows "-0.01", while the 12 V rail and the
// battery take them as 4294967291 mV. That would be 4294967.29 V, but the expected text is
// 4294967.50, a single-precision value; floats of that size lie 0.5 apart. Halves end up away from
// zero: 5005 gives "5.01" and -11995 gives "-12.00".
TEST_F(SamplingCycleTest, VoltageTextsFollowTheSignednessOfEachRail) {
    struct Case {
        int32_t selector;
        int32_t millivolts;
        ValueBox box;
        const char* text;
    };
    const Case cases[] = {
        {1, 12096, ValueBox::kRail12V, "12.10"},
        {2, -11950, ValueBox::kRailMinus12V, "-11.95"},
        {1, static_cast<int32_t>(0xFFFFFFFBu), ValueBox::kRail12V, "4294967.50"},
        {4, 5005, ValueBox::kRail5V, "5.01"},
        {2, -11995, ValueBox::kRailMinus12V, "-12.00"},
        {16, 3305, ValueBox::kRail3V3, "3.31"},
        {64, 1234, ValueBox::kCpuCore, "1.23"},
        {128, static_cast<int32_t>(0xFFFFFFFBu), ValueBox::kBattery, "4294967.50"},
        {256, -5, ValueBox::kStandby, "-0.01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selector) + " " + std::to_string(c.millivolts));
        // Fresh objects for each case, so one row's altered rail cannot leak into the next.
        ScriptedSensors sensors;
        sensors.millivolts[c.selector] = c.millivolts;
        PanelState panel;
        RecordingSink sink(panel);
        SamplingSettings settings;
        SamplingCycle(sensors, sink, panel, settings, 0).run();
        EXPECT_EQ(sink.shown[c.box], c.text);
    }
}

// The steps share one cycle and build on each other, so their order matters: 50 must come before
// 45, -1 and -128 for those rows to show that the maximum holds.
TEST_F(SamplingCycleTest, MaximaAreKeptAcrossCyclesAndNeverLowered) {
    struct Step {
        int32_t cpuResult;
        const char* cpuText;
        const char* cpuMaximum;  // the maximum box's text after the step
        bool maximumShown;       // whether the step put a text into the maximum box
    };
    const Step steps[] = {
        {-5, "-5", "0", true},     // the maximum starts at 0 and a lower value does not replace it
        {50, "50", "50", true},    //
        {45, "45", "50", true},    // never lowered
        {-1, "---", "50", false},  // a failed reading leaves the maximum box alone
        {-128, "-128", "50", true},
    };
    SamplingCycle cycle = makeCycle();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.cpuResult);
        sensors_.cpuResult = step.cpuResult;
        // The sink counts over all steps, so the difference to this value isolates the calls made
        // by the current one.
        const size_t before = sink_.timesShown(ValueBox::kCpuMaximum);
        cycle.run();
        EXPECT_EQ(sink_.shown[ValueBox::kCpuTemperature], step.cpuText);
        // Asked from the panel, which still holds "50" after the failed step although that step
        // sends nothing to the box.
        EXPECT_EQ(panel_.text(ValueBox::kCpuMaximum), step.cpuMaximum);
        EXPECT_EQ(sink_.timesShown(ValueBox::kCpuMaximum) - before, step.maximumShown ? 1u : 0u);
    }
    EXPECT_EQ(cycle.state().cpuMax, 50);
}

// Starts with a failure, unlike the processor test, to show that the box stays empty until the
// first good reading. Then 30 followed by 20 must leave 30 as the maximum.
TEST_F(SamplingCycleTest, BoardMaximumFollowsTheSameRules) {
    SamplingCycle cycle = makeCycle();
    sensors_.mbResult = -1;
    cycle.run();
    EXPECT_EQ(panel_.text(ValueBox::kBoardTemperature), "---");
    EXPECT_EQ(panel_.text(ValueBox::kBoardMaximum), "") << "never shown before a good reading";
    sensors_.mbResult = 30;
    cycle.run();
    sensors_.mbResult = 20;
    cycle.run();
    EXPECT_EQ(panel_.text(ValueBox::kBoardTemperature), "20");
    EXPECT_EQ(panel_.text(ValueBox::kBoardMaximum), "30");
}

// The histories store int8_t, the boxes do not: 200 is shown as "200" but stored as 200 - 256 =
// -56. The maximum compares the unsigned values, so 150 does not replace 200.
TEST_F(SamplingCycleTest, DiskTemperatureIsUnsignedInTheBoxesAndLowBitsInTheHistory) {
    SamplingCycle cycle = makeCycle();
    sensors_.diskCelsius[0] = 200;
    cycle.run();
    EXPECT_EQ(sink_.shown[ValueBox::kDisk0Temperature], "200");
    EXPECT_EQ(sink_.shown[ValueBox::kDisk0Maximum], "200");
    // Curves 0 and 1 belong to the processor and the board, so disk n is found at index 2 + n.
    EXPECT_EQ(panel_.snapshot().histories[2].back(), -56);

    sensors_.diskCelsius[0] = 150;
    cycle.run();
    EXPECT_EQ(sink_.shown[ValueBox::kDisk0Temperature], "150");
    EXPECT_EQ(sink_.shown[ValueBox::kDisk0Maximum], "200");

    sensors_.diskCelsius[0].reset();
    const size_t maximaBefore = sink_.timesShown(ValueBox::kDisk0Maximum);
    cycle.run();
    EXPECT_EQ(sink_.shown[ValueBox::kDisk0Temperature], "---");
    EXPECT_EQ(sink_.timesShown(ValueBox::kDisk0Maximum), maximaBefore);
    EXPECT_EQ(panel_.snapshot().histories[2].back(), 0) << "a failed disk reading adds 0";
    // A failed reading clears just the temperature element of the stored record.
    EXPECT_EQ(cycle.state().smartRecords[0][5], 0);
    EXPECT_EQ(cycle.state().smartRecords[0][0], 194) << "the rest of the record stays";
}

// A count of 0 still reads disk 0, and a count of 6 stops after disk 3, because the panel has four
// disks.
TEST_F(SamplingCycleTest, OnlyEnumeratedDisksAreReadButDiskZeroAlways) {
    struct Case {
        int diskCount;
        std::vector<int32_t> read;
    };
    const Case cases[] = {
        {0, {0}}, {1, {0}}, {2, {0, 1}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 3}}, {6, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diskCount);
        ScriptedSensors sensors;
        PanelState panel;
        RecordingSink sink(panel);
        SamplingSettings settings;
        SamplingCycle(sensors, sink, panel, settings, c.diskCount).run();
        EXPECT_EQ(sensors.disksRead, c.read);
        for (int disk = 0; disk < kPanelDisks; ++disk) {
            // The expected lists run from 0 without gaps, so their size alone tells whether a disk
            // was read.
            const bool read = disk < static_cast<int>(c.read.size());
            EXPECT_EQ(sink.timesShown(kDiskTemperatureBoxes[disk]), read ? 1u : 0u) << disk;
            // Disks that are not read still get a sample of 0. This keeps all curves equally long,
            // and back() needs at least one element.
            EXPECT_EQ(panel.snapshot().histories[2 + disk].back(),
                      read ? static_cast<int8_t>(*sensors.diskCelsius[disk]) : 0)
                << disk;
        }
    }
}

// Any state other than 0 turns the lamp red, and the log flag is 1 for each of them, not the
// state's own number.
TEST_F(SamplingCycleTest, LampAndLogFlagFollowTheThermalState) {
    struct Case {
        int32_t state;
        bool red;
        int32_t processorHot;
    };
    const Case cases[] = {{0, false, 0}, {1, true, 1}, {2, true, 1}, {3, true, 1}};
    settings_.loggingOn = true;
    SamplingCycle cycle = makeCycle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        sensors_.cpuState = c.state;
        cycle.run();
        EXPECT_EQ(sink_.lamps.back(), c.red);
        EXPECT_EQ(sink_.records.back().processorHot, c.processorHot);
    }
}

// The scripted source writes no state when it returns -1, so the 3 from the first cycle still
// drives the lamp and the log flag. The -1 itself goes into the log record and the history, unlike
// a failed disk reading, which adds 0.
TEST_F(SamplingCycleTest, FailedProcessorReadingKeepsTheLastThermalState) {
    settings_.loggingOn = true;
    SamplingCycle cycle = makeCycle();
    sensors_.cpuState = 3;
    cycle.run();
    sensors_.cpuState = 0;  // not handed out: the reading fails
    sensors_.cpuResult = -1;
    cycle.run();
    EXPECT_EQ(sink_.lamps, (std::vector<bool>{true, true}));
    ASSERT_EQ(sink_.records.size(), 2u);
    EXPECT_EQ(sink_.records[1].processorHot, 1);
    EXPECT_EQ(sink_.records[1].cpuCelsius, -1);
    EXPECT_EQ(panel_.snapshot().histories[0].back(), -1);
}

TEST_F(SamplingCycleTest, LogRecordCarriesTheLastValidFanValues) {
    SamplingCycle cycle = makeCycle();
    cycle.run();
    EXPECT_TRUE(sink_.records.empty());

    // Switched on after the cycle was made and has already run once; the next run must log, so the
    // flag has to be looked up on each run.
    settings_.loggingOn = true;
    sensors_.cpuResult = 45;
    sensors_.mbResult = 38;
    sensors_.fans = {{0, {1, 3214, 1}}, {2, {1, 2410, 1}}};
    cycle.run();
    sensors_.fans = {{0, {0, 0, 0}}, {2, {0, 0, 0}}};  // failed: the last values stay
    sensors_.mbResult = -1;
    cycle.run();

    ASSERT_EQ(sink_.records.size(), 2u);
    const LogRecord& first = sink_.records[0];
    EXPECT_EQ(first.cpuCelsius, 45);
    EXPECT_EQ(first.mbCelsius, 38);
    EXPECT_EQ(first.cpuFanRpm, 3214);
    EXPECT_EQ(first.caseFan1Rpm, 2410);
    // The scripted board answers for fans 0 and 2 only, and the second case fan is logged as 0.
    EXPECT_EQ(first.caseFan2Rpm, 0);
    EXPECT_EQ(first.processorHot, 0);
    const LogRecord& second = sink_.records[1];
    // Temperatures and fans differ on failure: the record takes the -1 for the board but repeats
    // the last good fan speeds.
    EXPECT_EQ(second.mbCelsius, -1);
    EXPECT_EQ(second.cpuFanRpm, 3214);
    EXPECT_EQ(second.caseFan1Rpm, 2410);
    // The box shows the failure even though the record of the same cycle still says 3214.
    EXPECT_EQ(sink_.shown[ValueBox::kCpuFan], "---");
}

// 0x1C8 is 456; its low 8 bits are 200, which as int8_t is 200 - 256 = -56. The box shows the
// reduced value as well, not 456.
TEST_F(SamplingCycleTest, SamplesAreAppendedBeforeTheRepaintAndTheGridMovesAfterIt) {
    sensors_.cpuResult = 0x1C8;  // only the low 8 bits count: -56
    sensors_.mbResult = 127;
    SamplingCycle cycle = makeCycle(2);
    cycle.run();
    ASSERT_EQ(sink_.atRepaint.size(), 1u);
    const GraphSnapshot& seen = sink_.atRepaint[0];
    EXPECT_EQ(seen.sampleCount, 1);
    EXPECT_EQ(seen.gridPhase, 0);
    // Processor, board, then disks 0 to 3. Just two disks are enumerated, so the last two curves
    // get 0.
    const std::array<int8_t, kGraphCurves> expected = {-56, 127, 35, 38, 0, 0};
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        EXPECT_EQ(seen.histories[curve], std::vector<int8_t>{expected[curve]}) << curve;
    }
    EXPECT_EQ(sink_.shown[ValueBox::kCpuTemperature], "-56");
    // Read after run() has returned: the phase was 0 at the repaint and is 1 now, so the step
    // happens after the drawing request.
    EXPECT_EQ(panel_.snapshot().gridPhase, 1);
}

}  // namespace
}  // namespace sentrim::app
