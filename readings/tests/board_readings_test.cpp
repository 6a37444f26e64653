// The one read order of the board's readings, the fan-status rule, the thermal results and the
// disks' SMART temperatures, against a source that records what it was asked.
#include "board_readings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sentrim::readings {
namespace {

// Stands in for the hardware: it logs each call in order and answers from fields a test sets
// before calling readBoard.
class RecordingSource : public SensorSource {
  public:
    std::vector<std::string> calls;
    int32_t fanResult = 1;
    int32_t fanStatus = 1;
    int32_t cpuResult = 40;
    int32_t mbResult = 0x1C8;  // only the low byte counts: -56
    int32_t cpuState = 3;
    // No drive has number -1, so by default no disk fails.
    int32_t failingDrive = -1;

    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override {
        calls.push_back("fan " + std::to_string(fan));
        // The outputs are written only with a non-zero result, which keeps the SensorSource
        // contract.
        if (fanResult != 0) {
            *speed = 1000 + fan;
            *status = fanStatus;
        }
        return fanResult;
    }
    int32_t voltage(int32_t selector, int32_t* millivolts) override {
        calls.push_back("volt " + std::to_string(selector));
        *millivolts = selector * 10;
        // Rail 128 is refused although 1280 has already been written, so a reader that ignores the
        // result would show 1280 instead of no value.
        return selector == 128 ? 0 : 1;
    }
    int32_t thermal(int32_t sensor, int32_t* state) override {
        calls.push_back("thermal " + std::to_string(sensor));
        const int32_t result = sensor == 1 ? cpuResult : mbResult;
        if (result != -1 && state != nullptr) {
            *state = cpuState;
        }
        return result;
    }
    int32_t smartAttribute(int32_t disk, int32_t attribute, SmartRecord& record) override {
        calls.push_back("smart " + std::to_string(disk) + " " + std::to_string(attribute));
        if (disk == failingDrive) {
            return 0;
        }
        // Byte 5 carries the temperature: disk 3 answers 30 + 3 = 33.
        record = SmartRecord{194, 0x22, 0, 100, 100, static_cast<uint8_t>(30 + disk)};
        return 1;
    }
};

TEST(BoardReadings, ReadsFansRailsTemperaturesThenDisksInThatOrder) {
    RecordingSource source;
    // The failing drive sits between two that answer, so the test also shows that a failure does
    // not stop the later reads.
    source.failingDrive = 1;
    const int32_t drives[] = {0, 1, 3};
    const BoardReadings readings = readBoard(source, 0, drives);

    // Rail 256 is asked before rail 128, so the order is not simply ascending.
    const std::vector<std::string> expected = {
        "fan 0",     "fan 2",       "volt 1",      "volt 2",     "volt 4",
        "volt 16",   "volt 64",     "volt 256",    "volt 128",   "thermal 1",
        "thermal 0", "smart 0 194", "smart 1 194", "smart 3 194"};
    EXPECT_EQ(source.calls, expected);

    EXPECT_EQ(readings.cpuFanRpm, 1000);
    EXPECT_EQ(readings.caseFanRpm, 1002);
    EXPECT_EQ(readings.millivolts[0], 10);
    // Index 6 is the seventh rail asked, selector 128.
    EXPECT_EQ(readings.millivolts[6], std::nullopt) << "the refused Li.BATTERY rail";
    EXPECT_EQ(readings.cpuCelsius, 40);
    EXPECT_EQ(readings.mbCelsius, -56);
    EXPECT_EQ(readings.mbResult, 0x1C8) << "the API's result is kept as returned";
    EXPECT_EQ(readings.thermalState, 3);

    ASSERT_EQ(readings.disks.size(), 3u);
    EXPECT_EQ(readings.disks[0].celsius, 30);
    EXPECT_EQ(readings.disks[0].entry[0], 194);
    EXPECT_EQ(readings.disks[1].drive, 1);
    EXPECT_EQ(readings.disks[1].celsius, std::nullopt);
    // A failed disk keeps its place in the list, with a zeroed entry and no temperature.
    EXPECT_EQ(readings.disks[1].entry, SmartRecord{});
    EXPECT_EQ(readings.disks[2].drive, 3);
    EXPECT_EQ(readings.disks[2].celsius, 33);
}

TEST(BoardReadings, FailedProcessorReadingKeepsTheStateItWasGiven) {
    RecordingSource source;
    source.cpuResult = -1;
    // The 2 is the state passed in. The motherboard read still succeeds here and would store 3 if
    // it were handed the state pointer, so a final 2 shows that only the processor's read may
    // change it.
    const BoardReadings readings = readBoard(source, 2, {});
    EXPECT_EQ(readings.cpuCelsius, std::nullopt);
    EXPECT_EQ(readings.cpuResult, -1);
    EXPECT_EQ(readings.thermalState, 2);
    EXPECT_TRUE(readings.disks.empty());
}

TEST(BoardReadings, FanStatusRule) {
    struct Case {
        int32_t result;
        int32_t status;
        std::optional<int32_t> rpm;
    };
    // A failed call gives no value whatever its status. After a successful call, a status other
    // than 1, be it 0 or 2, gives 0 rpm instead of the 3000 passed in.
    for (const Case& c :
         {Case{1, 1, 3000}, Case{1, 0, 0}, Case{1, 2, 0}, Case{0, 1, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << c.result << " " << c.status);
        EXPECT_EQ(fanRpm(c.result, 3000, c.status), c.rpm);
    }
}

}  // namespace
}  // namespace sentrim::readings
