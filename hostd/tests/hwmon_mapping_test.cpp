// The automatic mapping and the configured one over fixture trees in the kernel's hwmon layout.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host_config.h"
#include "hwmon_fixture.h"
#include "hwmon_tree.h"
#include "sensor_mapping.h"
#include "temporary_directory.h"

namespace sentrim::hostd {
namespace {

using testing::FixtureChip;

// An Intel desktop: coretemp and a Nuvoton board chip with labelled temperatures and rails.
const std::vector<FixtureChip> kIntelDesktop = {
    {"hwmon0", "acpitz", {{"temp1_input", "27800"}}},
    {"hwmon1",
     "coretemp",
     {{"temp1_input", "45000"},
      {"temp1_label", "Core 0"},
      {"temp2_input", "47000"},
      {"temp2_label", "Package id 0"}}},
    {"hwmon2",
     "nct6775",
     {{"temp1_input", "38000"},
      {"temp1_label", "CPUTIN"},
      {"temp2_input", "31000"},
      {"temp2_label", "SYSTIN"},
      {"fan1_input", "820"},
      {"fan2_input", "1650"},
      {"fan2_label", "CPUFAN"},
      {"fan3_input", "0"},
      {"in0_input", "1104"},
      {"in0_label", "Vcore"},
      {"in2_input", "3344"},
      {"in2_label", "AVCC"},
      {"in3_input", "3328"},
      {"in3_label", "+3.3V"},
      {"in7_input", "3312"},
      {"in7_label", "3VSB"},
      {"in8_input", "3200"},
      {"in8_label", "Vbat"}}},
};

// An AMD desktop: k10temp with both processor temperatures and an ITE chip without labels.
const std::vector<FixtureChip> kAmdDesktop = {
    {"hwmon3",
     "it8686",
     {{"temp1_input", "33000"},
      {"temp2_input", "41000"},
      {"fan1_input", "1200"},
      {"fan2_input", "900"},
      {"in0_input", "1380"},
      {"in4_input", "3300"},
      {"in4_label", "3VSB"}}},
    {"hwmon1",
     "k10temp",
     {{"temp1_input", "55000"},
      {"temp1_label", "Tctl"},
      {"temp2_input", "45000"},
      {"temp2_label", "Tdie"}}},
};

// A laptop: only Tctl, the ACPI zone and a fan of the platform driver; the old layout.
const std::vector<FixtureChip> kLaptop = {
    {"hwmon0", "acpitz", {{"temp1_input", "40000"}}},
    {"hwmon1", "k10temp", {{"temp1_input", "52000"}, {"temp1_label", "Tctl"}}},
    {"hwmon2", "thinkpad", {{"fan1_input", "2900"}}, true},
};

struct MappingCase {
    const char* name;
    std::vector<FixtureChip> chips;
    std::map<std::string, std::string> expected;  // key -> "hwmonN/channel"; the rest unmapped
};

class AutomaticMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(AutomaticMapping, PicksTheUsualDriversChannelsByNameAndLabel) {
    const MappingCase& row = GetParam();
    sentrim::testing::TemporaryDirectory sysfs;
    testing::writeHwmonTree(sysfs.path(), row.chips);
    const SensorMapping mapping = automaticMapping(scanHwmon(sysfs.path()));
    std::map<std::string, std::string> found;
    for (const ReadingSlot& slot : readingSlots()) {
        const auto it = mapping.find({slot.kind, slot.id});
        if (it != mapping.end()) {
            found[slot.key] = it->second.chipId + "/" + it->second.channel.name();
        }
    }
    EXPECT_EQ(found, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AutomaticMapping,
                         ::testing::Values(MappingCase{"intel",
                                                       kIntelDesktop,
                                                       {{"processor-temperature", "hwmon1/temp2"},
                                                        {"board-temperature", "hwmon2/temp2"},
                                                        {"processor-fan", "hwmon2/fan2"},
                                                        {"case-fan", "hwmon2/fan1"},
                                                        {"fan-2", "hwmon2/fan3"},
                                                        {"rail-64", "hwmon2/in0"},
                                                        {"rail-16", "hwmon2/in3"},
                                                        {"rail-256", "hwmon2/in7"},
                                                        {"rail-128", "hwmon2/in8"}}},
                                           MappingCase{"amd",
                                                       kAmdDesktop,
                                                       {{"processor-temperature", "hwmon1/temp2"},
                                                        {"board-temperature", "hwmon3/temp1"},
                                                        {"processor-fan", "hwmon3/fan1"},
                                                        {"case-fan", "hwmon3/fan2"},
                                                        {"rail-256", "hwmon3/in4"}}},
                                           MappingCase{"laptop",
                                                       kLaptop,
                                                       {{"processor-temperature", "hwmon1/temp1"},
                                                        {"board-temperature", "hwmon0/temp1"},
                                                        {"processor-fan", "hwmon2/fan1"}}},
                                           MappingCase{"no-sensors", {}, {}}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(HwmonTree, ReadsNamesLabelsAndAlarmFilesInBothLayouts) {
    sentrim::testing::TemporaryDirectory sysfs;
    testing::writeHwmonTree(sysfs.path(), {{"hwmon10",
                                            "f71882fg",
                                            {{"temp1_input", "30000"},
                                             {"temp1_alarm", "0"},
                                             {"in1_input", "1000"},
                                             {"in1_label", "VCC3V"},
                                             {"pwm1", "128"}},
                                            true},
                                           {"hwmon2", "coretemp", {{"temp1_input", "1"}}}});
    const std::vector<HwmonChip> chips = scanHwmon(sysfs.path());
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].id, "hwmon2");  // by number, not by name
    const HwmonChip& board = chips[1];
    EXPECT_EQ(board.name, "f71882fg");
    ASSERT_EQ(board.channels.size(), 2u);  // pwm1 is no channel
    EXPECT_EQ(board.channels[0].name(), "temp1");
    EXPECT_FALSE(board.channels[0].alarmPath.empty());
    EXPECT_EQ(board.channels[1].name(), "in1");
    EXPECT_EQ(board.channels[1].label, "VCC3V");
    EXPECT_TRUE(board.channels[1].alarmPath.empty());
}

struct ConfigCase {
    const char* text;
    bool valid;
};

class ConfigParsing : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigParsing, AcceptsTheDocumentedFormAndNothingElse) {
    HostConfig config;
    std::string error;
    EXPECT_EQ(parseHostConfig(GetParam().text, config, error), GetParam().valid) << error;
    EXPECT_EQ(error.empty(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigParsing,
    ::testing::Values(
        ConfigCase{"{}", true},
        ConfigCase{R"({"sensors": {"rail-1": {"channel": "nct6775/in1", "multiplier": 6},
                                   "rail-2": "none", "fan-4": null},
                       "allow": {"cmos-writes": true}, "socket-group": "sentrim",
                       "state-directory": "/tmp/x"})",
                   true},
        ConfigCase{"[]", false}, ConfigCase{"{", false},
        ConfigCase{R"({"allow": {"cmos-write": true}})", false},  // misspelt permission
        ConfigCase{R"({"allow": {"power-off": "yes"}})", false},
        ConfigCase{R"({"sensors": {"rail-3": "nct6775/in1"}})", false},  // no selector 3
        ConfigCase{R"({"sensors": {"rail-1": {"multiplier": 2}}})", false},
        ConfigCase{R"({"sensors": {"rail-1": {"channel": "a/in1", "multiplier": 0}}})", false},
        ConfigCase{R"({"sensors": {"rail-1": 5}})", false},
        ConfigCase{R"({"state-directory": ""})", false}, ConfigCase{R"({"colour": "blue"})", false},
        // A key given twice in one object, wherever the object is.
        ConfigCase{R"({"allow": {"power-off": false, "power-off": true}})", false},
        ConfigCase{R"({"socket-group": "a", "socket-group": "b"})", false},
        ConfigCase{R"({"sensors": {"rail-1": {"channel": "a/in1", "channel": "b/in1"}}})", false},
        ConfigCase{R"({"kernel-check-interval": 1})", true},
        ConfigCase{R"({"kernel-check-interval": 3600})", true},
        ConfigCase{R"({"kernel-check-interval": 0})", false},
        ConfigCase{R"({"kernel-check-interval": 3601})", false},
        ConfigCase{R"({"kernel-check-interval": -5})", false},
        ConfigCase{R"({"kernel-check-interval": 18446744073709551615})", false},
        ConfigCase{R"({"kernel-check-interval": 2.5})", false},
        ConfigCase{R"({"kernel-check-interval": "5"})", false},
        // The same key in two objects is no repetition.
        ConfigCase{R"({"sensors": {"rail-1": {"channel": "a/in1", "multiplier": 2},
                                   "rail-2": {"channel": "a/in2", "multiplier": 2}}})",
                   true}));

TEST(KernelCheckInterval, FiveSecondsUnlessConfigured) {
    HostConfig config;
    std::string error;
    ASSERT_TRUE(parseHostConfig("{}", config, error)) << error;
    EXPECT_EQ(config.kernelCheckInterval, std::chrono::seconds(5));
    ASSERT_TRUE(parseHostConfig(R"({"kernel-check-interval": 60})", config, error)) << error;
    EXPECT_EQ(config.kernelCheckInterval, std::chrono::seconds(60));
}

TEST(ConfiguredMapping, OverridesTheAutomaticChoiceAndReportsMissingChannels) {
    sentrim::testing::TemporaryDirectory sysfs;
    testing::writeHwmonTree(sysfs.path(), kIntelDesktop);
    HostConfig config;
    std::string error;
    ASSERT_TRUE(parseHostConfig(R"({"sensors": {
        "board-temperature": "hwmon2/CPUTIN",
        "rail-1": {"channel": "nct6775/in2", "multiplier": 4},
        "processor-fan": "none",
        "rail-4": "nct6775/in9",
        "rail-8": "it87/in1",
        "case-fan": "nct6775/temp1"}})",
                                config, error))
        << error;
    std::vector<std::string> problems;
    const SensorMapping mapping = configuredMapping(scanHwmon(sysfs.path()), config, problems);
    using sentrim::board::SensorKind;
    ASSERT_EQ(mapping.count({SensorKind::kThermal, 0}), 1u);
    EXPECT_EQ(mapping.at({SensorKind::kThermal, 0}).channel.name(), "temp1");
    EXPECT_TRUE(mapping.at({SensorKind::kThermal, 0}).configured);
    ASSERT_EQ(mapping.count({SensorKind::kVoltage, 1}), 1u);
    EXPECT_EQ(mapping.at({SensorKind::kVoltage, 1}).multiplier, 4.0);
    EXPECT_EQ(mapping.count({SensorKind::kFan, 0}), 0u);      // "none"
    EXPECT_EQ(mapping.count({SensorKind::kVoltage, 4}), 0u);  // no in9
    EXPECT_EQ(mapping.count({SensorKind::kFan, 1}), 0u);      // a temperature is no fan
    EXPECT_EQ(mapping.count({SensorKind::kThermal, 1}), 1u);  // left automatic
    EXPECT_EQ(problems.size(), 3u);
}

}  // namespace
}  // namespace sentrim::hostd
