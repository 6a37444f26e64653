// The raw answers the daemon gives for hwmon readings, and the failures of missing channels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hwmon_fixture.h"
#include "hwmon_sensors.h"
#include "sensor_conversion.h"
#include "sensor_mapping.h"
#include "sensor_raw_values.h"
#include "temporary_directory.h"

namespace sentrim::hostd {
namespace {

using sentrim::board::SensorKind;

struct RoundTrip {
    SensorKind kind;
    uint32_t id;
    const char* file;      // the channel's file on the board chip
    const char* contents;  // what the kernel writes there
    int shown;             // the reading the library must show, to within one raw step
};

// How far apart the library's conversions of two neighbouring raw values lie at `raw`.
int64_t conversionStep(SensorKind kind, uint32_t id, uint32_t raw, uint32_t reference) {
    switch (kind) {
        case SensorKind::kThermal:
            return 0;
        case SensorKind::kFan: {
            int32_t here = 0, next = 0;
            using namespace sentrim::kbio;
            convertSensorValue(kFanIdentifierBase + id, static_cast<int32_t>(raw), here,
                               kRawToPhysical, 0);
            convertSensorValue(kFanIdentifierBase + id, static_cast<int32_t>(raw + 1), next,
                               kRawToPhysical, 0);
            return std::abs(int64_t{next} - here);
        }
        case SensorKind::kVoltage:
            return std::abs(sentrim::board::railMillivolts(id, raw + 1, reference) -
                            sentrim::board::railMillivolts(id, raw, reference));
    }
    return 0;
}

class RawAnswers : public ::testing::TestWithParam<RoundTrip> {};

// Every reading on one board chip, mapped by the configuration so each row can name its file.
TEST_P(RawAnswers, TheLibraryConversionGivesTheChannelsReadingBack) {
    const RoundTrip& row = GetParam();
    sentrim::testing::TemporaryDirectory sysfs;
    testing::writeHwmonTree(sysfs.path(), {{"hwmon0", "nct6779", {{row.file, row.contents}}}});
    const std::vector<HwmonChip> chips = scanHwmon(sysfs.path());
    ASSERT_EQ(chips.size(), 1u);
    ASSERT_EQ(chips[0].channels.size(), 1u);
    SensorMapping mapping;
    mapping[{row.kind, row.id}] = {
        .chipId = "hwmon0", .chipName = "nct6779", .channel = chips[0].channels[0]};
    if (sentrim::board::needsReference(row.id) && row.kind == SensorKind::kVoltage) {
        // The negative rails need the 3.3V reference: the same chip's 3.3V on a second file.
        testing::writeHwmonTree(sysfs.path(), {{"hwmon0", "nct6779", {{"in3_input", "3300"}}}});
        const std::vector<HwmonChip> withReference = scanHwmon(sysfs.path());
        for (const HwmonChannel& channel : withReference[0].channels) {
            if (channel.name() == "in3") {
                mapping[{SensorKind::kVoltage, 16}] = {.channel = channel};
            }
        }
    }
    const HwmonSensors sensors(mapping);
    std::optional<int> shown;
    switch (row.kind) {
        case SensorKind::kThermal:
            shown = sensors.shownCelsius(row.id);
            break;
        case SensorKind::kFan:
            shown = sensors.shownRpm(row.id);
            break;
        case SensorKind::kVoltage:
            shown = sensors.shownMillivolts(row.id);
            break;
    }
    ASSERT_TRUE(shown.has_value());
    const sentrim::board::RawAnswer raw = row.kind == SensorKind::kThermal ? sensors.thermal(row.id)
                                          : row.kind == SensorKind::kFan   ? sensors.fan(row.id)
                                                                         : sensors.voltage(row.id);
    const uint32_t reference = sensors.voltage(sentrim::board::kReferenceSelector).raw;
    const int64_t step = raw.raw == sentrim::board::kStoppedFanCount
                             ? 0
                             : conversionStep(row.kind, row.id, raw.raw, reference);
    EXPECT_LE(std::abs(*shown - row.shown), step) << "shown " << *shown << ", raw " << raw.raw;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, RawAnswers,
    ::testing::Values(RoundTrip{SensorKind::kThermal, 1, "temp1_input", "47000", 47},
                      RoundTrip{SensorKind::kThermal, 0, "temp2_input", "30600", 31},
                      RoundTrip{SensorKind::kThermal, 0, "temp2_input", "-5000", -5},
                      RoundTrip{SensorKind::kFan, 0, "fan1_input", "1650", 1650},
                      RoundTrip{SensorKind::kFan, 1, "fan2_input", "820", 820},
                      RoundTrip{SensorKind::kFan, 4, "fan5_input", "0", 0},
                      RoundTrip{SensorKind::kVoltage, 1, "in1_input", "12096", 12096},
                      RoundTrip{SensorKind::kVoltage, 4, "in4_input", "5040", 5040},
                      RoundTrip{SensorKind::kVoltage, 16, "in3_input", "3328", 3328},
                      RoundTrip{SensorKind::kVoltage, 64, "in0_input", "1104", 1104},
                      RoundTrip{SensorKind::kVoltage, 128, "in8_input", "3200", 3200},
                      RoundTrip{SensorKind::kVoltage, 2, "in5_input", "-11900", -11900}));

TEST(HwmonSensors, AReadingWithoutAReadableChannelIsRefused) {
    sentrim::testing::TemporaryDirectory sysfs;
    testing::writeHwmonTree(sysfs.path(), {{"hwmon0",
                                            "nct6775",
                                            {{"temp1_input", "<dir>"},
                                             {"temp2_input", "hot"},
                                             {"fan1_input", "-3"},
                                             {"in1_input", "5000"}}}});
    SensorMapping mapping;
    const std::vector<HwmonChip> chips = scanHwmon(sysfs.path());
    for (const HwmonChannel& channel : chips[0].channels) {
        const SlotKey slot = channel.name() == "temp1"   ? SlotKey{SensorKind::kThermal, 1}
                             : channel.name() == "temp2" ? SlotKey{SensorKind::kThermal, 0}
                             : channel.name() == "fan1"  ? SlotKey{SensorKind::kFan, 0}
                                                         : SlotKey{SensorKind::kVoltage, 8};
        mapping[slot] = {.channel = channel};
    }
    const HwmonSensors sensors(mapping);
    EXPECT_TRUE(sensors.thermal(1).refused);  // a file that cannot be read
    EXPECT_TRUE(sensors.thermal(0).refused);  // no number in it
    EXPECT_TRUE(sensors.fan(0).refused);      // no speed below zero
    EXPECT_TRUE(sensors.voltage(8).refused);  // a negative rail without its reference
    EXPECT_TRUE(sensors.fan(1).refused);      // not mapped
    EXPECT_FALSE(sensors.shownMillivolts(8).has_value());
}

// Values no sensor of the kind reports, or that the board's encoding cannot carry, read as
// failed, never as the nearest value the encoding carries.
TEST(HwmonSensors, AValueBeyondTheEncodingIsAFailedReadingNotAClampedOne) {
    struct Case {
        SensorKind kind;
        uint32_t id;
        const char* contents;
        bool refused;
    } const cases[] = {
        {SensorKind::kThermal, 1, "500000", true},
        {SensorKind::kThermal, 1, "99999999999", true},
        {SensorKind::kThermal, 1, "-273000", true},
        {SensorKind::kThermal, 1, "127000", false},
        {SensorKind::kThermal, 1, "-128000", false},
        {SensorKind::kVoltage, 64, "-1104", true},
        {SensorKind::kVoltage, 64, "99999999", true},
        {SensorKind::kVoltage, 64, "0", false},
        {SensorKind::kFan, 0, "5000000", true},
        {SensorKind::kFan, 0, "1650", false},
        {SensorKind::kFan, 0, "100000", false},
        {SensorKind::kFan, 0, "100001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        sentrim::testing::TemporaryDirectory sysfs;
        const char* file = c.kind == SensorKind::kThermal ? "temp1_input"
                           : c.kind == SensorKind::kFan   ? "fan1_input"
                                                          : "in1_input";
        testing::writeHwmonTree(sysfs.path(), {{"hwmon0", "nct6775", {{file, c.contents}}}});
        const std::vector<HwmonChip> chips = scanHwmon(sysfs.path());
        ASSERT_EQ(chips.size(), 1u);
        ASSERT_EQ(chips[0].channels.size(), 1u);
        SensorMapping mapping;
        mapping[SlotKey{c.kind, c.id}] = {.channel = chips[0].channels[0]};
        const HwmonSensors sensors(mapping);
        const sentrim::board::RawAnswer answer =
            c.kind == SensorKind::kThermal ? sensors.thermal(c.id)
            : c.kind == SensorKind::kFan   ? sensors.fan(c.id)
                                           : sensors.voltage(c.id);
        EXPECT_EQ(answer.refused, c.refused);
    }
}

}  // namespace
}  // namespace sentrim::hostd
