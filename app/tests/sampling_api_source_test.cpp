// The real sensor source against a steady simulated board: the texts of the first cycle.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "api_sensor_source.h"
#include "boardsim_process.h"
#include "form_sink.h"
#include "kbio_api.h"
#include "panel_state.h"
#include "sampling_cycle.h"
#include "sampling_settings.h"

namespace sentrim::app {

// Value boxes print as their control numbers in failure messages.
static void PrintTo(ValueBox box, std::ostream* out) {
    *out << controlNumber(box);
}

namespace {

// Keeps the latest text per box and the lamp states in call order. Log records and repaint
// requests are dropped because the test below asserts on neither.
class TextSink : public FormSink {
  public:
    std::map<ValueBox, std::string> shown;
    std::vector<bool> lamps;
    void showText(ValueBox box, const std::string& text) override { shown[box] = text; }
    void showLamp(bool red) override { lamps.push_back(red); }
    void writeLogRecord(const LogRecord&) override {}
    void requestRepaint() override {}
};

TEST(ApiSensorSourceTest, FirstCycleOnTheSteadyBoardShowsItsReadings) {
    // Declared first so that it is destroyed last, after the source and the cycle that use the
    // board.
    testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());

    int32_t diskCount = 0;
    // Sized for the maximum number of drives, since the actual count is known only once the same
    // call returns.
    std::vector<uint8_t> identify(KBIO_MAX_DRIVES * KBIO_IDENTIFY_BYTES);
    KBIO_EnumHdd(&diskCount, identify.data());
    // Stops the test here on a mismatch, because the count is passed to the cycle and decides
    // which disk boxes get a text.
    ASSERT_EQ(diskCount, 2) << "the steady board has drives 0 and 1";

    readings::ApiSensorSource source;
    PanelState panel;
    TextSink sink;
    SamplingSettings settings;
    SamplingCycle cycle(source, sink, panel, settings, diskCount);
    cycle.run();

    // After a single cycle each maximum equals its reading. The boxes of disks 2 and 3 are left
    // out on purpose: whole maps are compared, so a text in either of them fails the test.
    const std::map<ValueBox, std::string> expected = {
        {ValueBox::kCpuFan, "3000"},         {ValueBox::kCaseFan, "2500"},
        {ValueBox::kRail12V, "12.00"},       {ValueBox::kRailMinus12V, "-12.02"},
        {ValueBox::kRail5V, "5.00"},         {ValueBox::kRail3V3, "3.30"},
        {ValueBox::kCpuCore, "1.50"},        {ValueBox::kStandby, "3.30"},
        {ValueBox::kBattery, "3.00"},        {ValueBox::kCpuTemperature, "40"},
        {ValueBox::kBoardTemperature, "32"}, {ValueBox::kCpuMaximum, "40"},
        {ValueBox::kBoardMaximum, "32"},     {ValueBox::kDisk0Temperature, "35"},
        {ValueBox::kDisk0Maximum, "35"},     {ValueBox::kDisk1Temperature, "38"},
        {ValueBox::kDisk1Maximum, "38"},
    };
    EXPECT_EQ(sink.shown, expected);
    EXPECT_EQ(sink.lamps, std::vector<bool>{false});
    EXPECT_EQ(cycle.state().smartRecords[0][0], 194) << "the whole table entry is kept";
    EXPECT_EQ(cycle.state().smartRecords[2], SmartRecord{}) << "disk 2 is never read";
}

}  // namespace
}  // namespace sentrim::app
