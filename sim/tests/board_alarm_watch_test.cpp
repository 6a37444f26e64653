// The firmware watching the thresholds on a board whose clock only moves when stepped: a reading
// that passes an enabled limit raises one error event, appends one error-log record and, for the
// processor, sets the processor-hot flag; staying past it is quiet, and so is coming back. On a
// board whose readings only change when told to, a watch with nothing new to compare wakes
// nobody.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "error_log_records.h"
#include "firmware_alarms.h"
#include "parameter_fields.h"
#include "simulated_parts.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

using sentrim::formats::ErrorLogRecord;

constexpr uint32_t kStart = 1'700'000'000;

std::chrono::system_clock::time_point standingStill() {
    return std::chrono::system_clock::time_point{std::chrono::seconds{kStart}};
}

std::vector<ErrorEvent> takeQueuedEvents(Board& board) {
    std::vector<ErrorEvent> events;
    while (const auto event = board.errorEvents.queue().pop()) {
        events.push_back(event->event);
    }
    return events;
}

// The records appended after the fresh board's four.
std::vector<ErrorLogRecord> recordsAfterTheFreshOnes(const Board& board) {
    const std::vector<ErrorLogRecord> log = board.firmware.flash.errorLog();
    return std::vector<ErrorLogRecord>(log.begin() + 4, log.end());
}

class BoardAlarmWatchTest : public ::testing::Test {
  protected:
    void step(int seconds) {
        board_.clock.step(std::chrono::seconds(seconds));
        board_.catchUp();
    }
    std::vector<ErrorEvent> takeEvents() { return takeQueuedEvents(board_); }
    std::vector<ErrorLogRecord> newRecords() const { return recordsAfterTheFreshOnes(board_); }
    uint8_t processorHotFlags() { return *board_.cmos.read(0x85); }
    void setField(const char* name, uint32_t value) {
        writeParameterField(board_.firmware.parameters, *parameterField(name), value);
    }

    SimulatedParts parts_{Scenario::kSteady};
    Board board_{standingStill, parts_.sources()};
};

TEST_F(BoardAlarmWatchTest, TheSteadyBoardIsWithinEveryLimit) {
    step(60);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(newRecords().empty());
    EXPECT_EQ(board_.alarmWatch.raised(), 0u);
    EXPECT_EQ(processorHotFlags() & 1, 0);
}

TEST_F(BoardAlarmWatchTest, EachReadingPastItsLimitRaisesOneEventAndOneRecord) {
    struct Case {
        const char* what;
        void (*pin)(Sensors&);
        std::vector<ErrorEvent> events;
        std::vector<ErrorLogRecord> records;  // the time is the first check's, kStart + 1
    };
    const Case cases[] = {
        {"the processor at 95 C over 85",
         [](Sensors& s) { s.setTemperature(1, 95); },
         {{3, 0x0001005F}},
         {{3, 1, kStart + 1, 95, 85}}},
        {"the main board at 61 C over 60",
         [](Sensors& s) { s.setTemperature(0, 61); },
         {{3, 0x0000003D}},
         {{3, 0, kStart + 1, 61, 60}}},
        // Fan 2 is driver fan 1; 900 rpm is raw 266 against the lower limit 1200 rpm (raw 200).
        {"fan 2 at 900 rpm",
         [](Sensors& s) { s.setFanRpm(1, 900); },
         {{1, 0x00020384}},
         {{1, 2, kStart + 1, 266, 200}}},
        // Fans 0 and 1 both read driver fan 0; a stopped fan is below every limit.
        {"fans 0 and 1 stopped",
         [](Sensors& s) { s.setFanRpm(0, 0); },
         {{1, 0x00000000}, {1, 0x00010000}},
         {{1, 0, kStart + 1, 0, 200}, {1, 1, kStart + 1, 0, 200}}},
        // 12 V at 10000 mV: raw 187 below the lower limit raw 201 (10800 mV).
        {"the 12 V rail low",
         [](Sensors& s) { s.setMillivolts(1, 10000); },
         {{2, 0x00012710}},
         {{2, 1, kStart + 1, 187, 201}}},
        // 6000 mV pinned reads 5989 mV, the nearest the rail's raw steps reach: raw 268 above 246.
        {"the 5 V rail high",
         [](Sensors& s) { s.setMillivolts(4, 6000); },
         {{2, 0x00041765}},
         {{2, 4, kStart + 1, 268, 246}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedParts parts(Scenario::kSteady);
        Board board(standingStill, parts.sources());
        c.pin(parts.sensors);
        board.clock.step(std::chrono::seconds(5));
        board.catchUp();
        EXPECT_EQ(takeQueuedEvents(board), c.events);
        EXPECT_EQ(recordsAfterTheFreshOnes(board), c.records);
        EXPECT_EQ(board.alarmWatch.raised(), c.events.size());
    }
}

TEST_F(BoardAlarmWatchTest, StayingPastIsQuietComingBackIsQuietPassingAgainAlarms) {
    parts_.sensors.setTemperature(1, 95);
    step(1);
    EXPECT_EQ(takeEvents(), (std::vector<ErrorEvent>{{3, 0x0001005F}}));
    EXPECT_EQ(processorHotFlags() & 1, 1) << "the processor-hot flag";
    EXPECT_EQ(board_.alarmWatch.alarms().pastReadings(), std::vector<std::string>{"thermal 1"});
    for (int second = 0; second < 10; ++second) {
        step(1);
    }
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(newRecords().size(), 1u);

    parts_.sensors.setTemperature(1, 85);  // at the limit is within it
    step(3);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(board_.alarmWatch.alarms().pastReadings().empty());
    parts_.sensors.setTemperature(1, 86);
    step(1);
    EXPECT_EQ(takeEvents(), (std::vector<ErrorEvent>{{3, 0x00010056}}));
    ASSERT_EQ(newRecords().size(), 2u);
    EXPECT_EQ(newRecords()[1], (ErrorLogRecord{3, 1, kStart + 15, 86, 85}));
}

TEST_F(BoardAlarmWatchTest, OnlyEnabledLimitsAreWatchedAndAFailedReadingIsNotCompared) {
    setField("thermal1.enable", 0);
    parts_.sensors.setTemperature(1, 120);
    setField("thermal0.limit", 0xFFFFFFFF);  // -1: checking switched off
    parts_.sensors.setTemperature(0, 100);
    setField("fan4.enable", 0);
    parts_.sensors.setFanRpm(4, 100);
    parts_.sensors.setRefused(SensorKind::kVoltage, 1, true);
    step(5);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(processorHotFlags() & 1, 0);

    // Checking switched on again with the reading past the limit: one alarm.
    setField("thermal1.enable", 1);
    step(1);
    EXPECT_EQ(takeEvents(), (std::vector<ErrorEvent>{{3, 0x00010078}}));
}

// A sensor source that says what it was asked for: on a machine each reading is a file to read.
class AskedSensors : public SensorSource {
  public:
    RawAnswer thermal(uint32_t sensor) const override { return ask("thermal", sensor, 40); }
    RawAnswer fan(uint32_t driverFan) const override { return ask("fan", driverFan, 0x2000); }
    RawAnswer voltage(uint32_t selector) const override { return ask("volt", selector, 0x800); }
    mutable std::vector<std::string> asked;

  private:
    RawAnswer ask(const std::string& kind, uint32_t id, uint32_t raw) const {
        asked.push_back(kind + " " + std::to_string(id));
        return RawAnswer{.raw = raw};
    }
};

TEST(FirmwareAlarms, OnlyTheReadingsOfEnabledLimitsAreTaken) {
    struct Case {
        const char* enabled;  // the one check switched on, or none
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {nullptr, {}},
        {"fan2.enable", {"fan 1"}},  // fan 2 reads driver fan 1
        {"volt4.enable", {"volt 4"}},
        {"thermal0.enable", {"thermal 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabled ? c.enabled : "none");
        ParameterRecord record = withEveryCheckOff(defaultParameterRecord());
        if (c.enabled) {
            writeParameterField(record, *parameterField(c.enabled), 1);
        }
        AskedSensors sensors;
        FirmwareAlarms alarms;
        alarms.check(record, sensors, kStart);
        EXPECT_EQ(sensors.asked, c.asked);
    }
}

TEST_F(BoardAlarmWatchTest, AFullLogTakesNoMoreRecordsButTheEventIsRaised) {
    std::vector<uint8_t> full(FirmwareFlash::kBlockSize);
    const auto record = sentrim::formats::encodeErrorLogRecord({2, 1, 7, 0xA9, 0xAC});
    for (size_t at = 0; at < full.size(); at += record.size()) {
        std::copy(record.begin(), record.end(), full.begin() + at);
    }
    board_.firmware.flash.write(FirmwareFlash::kErrorLogBlock,
                                std::span<const uint8_t, FirmwareFlash::kBlockSize>(full));
    parts_.sensors.setTemperature(1, 95);
    step(1);
    EXPECT_EQ(takeEvents().size(), 1u);
    EXPECT_EQ(board_.alarmWatch.unlogged(), 1u);
    EXPECT_TRUE(std::equal(full.begin(), full.end(),
                           board_.firmware.flash.block(FirmwareFlash::kErrorLogBlock).begin()));
}

TEST_F(BoardAlarmWatchTest, ALongStepIsCheckedOnceAndTheWatchGoesOnEverySecond) {
    board_.clock.step(std::chrono::hours(24 * 365));
    board_.catchUp();
    EXPECT_EQ(board_.clock.timerCount(), 1u);
    parts_.sensors.setTemperature(1, 95);
    step(1);
    ASSERT_EQ(newRecords().size(), 1u);
    EXPECT_EQ(newRecords()[0].time, kStart + 365u * 24 * 3600 + 1);
}

using std::chrono::seconds;

// A steady board of its own, for a case of a table.
struct SteadyBoard {
    void step(int stepped) {
        board.clock.step(seconds(stepped));
        board.catchUp();
    }
    SimulatedParts parts{Scenario::kSteady};
    Board board{standingStill, parts.sources()};
};

// What the board's loop waits for: nothing while nothing changed since the last check; the
// watch's next second once a reading or a limit changed.
TEST(BoardAlarmWatch, AWatchWithNothingNewToCompareWakesNobody) {
    struct Case {
        const char* what;
        std::function<void(SteadyBoard&)> change;
    };
    const std::vector<Case> cases = {
        {"a reading pinned", [](SteadyBoard& b) { b.parts.sensors.setFanRpm(4, 1400); }},
        {"a reading refused",
         [](SteadyBoard& b) { b.parts.sensors.setRefused(SensorKind::kFan, 4, true); }},
        {"the sensors reset", [](SteadyBoard& b) { b.parts.sensors.reset(); }},
        {"a limit written",
         [](SteadyBoard& b) {
             writeParameterField(b.board.firmware.parameters, *parameterField("thermal1.limit"),
                                 50);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteadyBoard b;
        b.step(1);  // the first check
        const auto next = b.board.clock.nextDue();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(b.board.clock.nextWake(), std::nullopt);
        c.change(b);
        EXPECT_EQ(b.board.clock.nextWake(), next);
        b.step(1);
        EXPECT_EQ(b.board.clock.nextWake(), std::nullopt) << "checked: quiet again";
    }
}

// A board whose readings move by themselves is checked every second.
TEST(BoardAlarmWatch, ALivingBoardWakesItsLoopEverySecond) {
    SimulatedParts parts(Scenario::kDemo);
    Board board{standingStill, parts.sources()};
    for (int second = 1; second <= 3; ++second) {
        board.clock.step(seconds(1));
        board.catchUp();
        EXPECT_EQ(board.clock.nextWake(), standingStill() + seconds(second + 1));
    }
}

// With every limit off a check compares nothing, so even a board whose readings move sleeps
// until a limit is switched on; that limit is checked from the next second.
TEST(BoardAlarmWatch, ALivingBoardWithNoLimitOnSleepsUntilOneIsSwitchedOn) {
    SimulatedParts parts(Scenario::kDemo);
    Board board{standingStill, parts.sources()};
    for (const ParameterField& field : parameterFields()) {
        if (field.name.ends_with(".enable")) {
            writeParameterField(board.firmware.parameters, field, 0);
        }
    }
    board.clock.step(seconds(1));
    board.catchUp();  // the check of the changed record
    EXPECT_EQ(board.clock.nextWake(), std::nullopt);
    board.clock.step(seconds(5));
    board.catchUp();
    EXPECT_EQ(board.clock.nextWake(), std::nullopt) << "asleep through the moving readings";
    writeParameterField(board.firmware.parameters, *parameterField("thermal1.enable"), 1);
    writeParameterField(board.firmware.parameters, *parameterField("thermal1.limit"), 0);
    EXPECT_EQ(board.clock.nextWake(), standingStill() + seconds(7));
    board.clock.step(seconds(1));
    board.catchUp();
    EXPECT_EQ(takeQueuedEvents(board).size(), 1u) << "the processor is above 0 C";
    EXPECT_EQ(board.clock.nextWake(), standingStill() + seconds(8)) << "awake while a limit is on";
}

// After a long quiet time, a change is checked at the first second after it, and its record
// carries that second: not the second the loop last slept past.
TEST_F(BoardAlarmWatchTest, AChangeAfterAQuietHourIsCheckedAtTheNextSecond) {
    step(1);
    board_.clock.step(std::chrono::hours(1));
    EXPECT_EQ(board_.clock.nextWake(), std::nullopt);  // the loop sleeps on
    parts_.sensors.setTemperature(1, 95);
    board_.catchUp();  // what the loop does once the change is made
    EXPECT_TRUE(newRecords().empty()) << "no check before the next second";
    step(1);
    ASSERT_EQ(newRecords().size(), 1u);
    EXPECT_EQ(newRecords()[0].time, kStart + 1 + 3600 + 1);
    EXPECT_EQ(takeEvents().size(), 1u);
}

}  // namespace
}  // namespace sentrim::sim
