#include "board_metrics.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "exposition_samples.h"

namespace sentrim::exporter {
namespace {

using testing::expositionSamples;

// A local board whose every reading came back.
BoardSnapshot fullBoard() {
    BoardSnapshot s;
    s.reached = true;
    s.readings.cpuCelsius = 40;
    s.readings.mbCelsius = 32;
    s.readings.thermalState = 2;
    s.readings.cpuFanRpm = 3000;
    s.readings.caseFanRpm = 0;
    s.readings.millivolts = {12000, -12018, 5000, 3300, 1500, 3300, 3000};
    s.disks = {{"SIM DISK A", 35}, {"SIM DISK B", 41}};
    for (auto& rail : s.thresholds.rails) {
        rail = readings::Limits{1, 10800, 13200};
    }
    s.thresholds.rails[1] = readings::Limits{0, 0, 0};
    for (auto& fan : s.thresholds.fans) {
        fan = readings::Limits{1, 1000, 500};
    }
    s.thresholds.temperatures = {85, -1};
    s.firmware = readings::FirmwareIdentity{"1.05A", "2026-06-15"};
    return s;
}

std::string render(const BoardSnapshot& snapshot) {
    ExpositionPage page;
    addBoardMetrics(page, snapshot, 0.25);
    return page.text();
}

TEST(BoardMetrics, EveryReadingOfAFullBoardInBaseUnits) {
    const std::string text = render(fullBoard());
    const auto found = expositionSamples(text);
    const std::map<std::string, std::string> expected = {
        {"sentrim_up", "1"},
        {"sentrim_scrape_duration_seconds", "0.25"},
        {"sentrim_temperature_celsius{sensor=\"CPU\"}", "40"},
        {"sentrim_temperature_celsius{sensor=\"MB\"}", "32"},
        {"sentrim_thermal_state{sensor=\"CPU\"}", "2"},
        {"sentrim_fan_speed_rpm{fan=\"0\",name=\"CPU\"}", "3000"},
        {"sentrim_fan_speed_rpm{fan=\"2\",name=\"CASE FAN\"}", "0"},
        {"sentrim_rail_volts{rail=\"12V\",selector=\"1\"}", "12"},
        {"sentrim_rail_volts{rail=\"-12V\",selector=\"2\"}", "-12.018"},
        {"sentrim_rail_volts{rail=\"Li.BATTERY\",selector=\"128\"}", "3"},
        {"sentrim_disk_temperature_celsius{disk=\"1\",model=\"SIM DISK B\"}", "41"},
        {"sentrim_rail_threshold_volts{rail=\"12V\",selector=\"1\",limit=\"first\"}", "10.8"},
        {"sentrim_rail_threshold_volts{rail=\"12V\",selector=\"1\",limit=\"second\"}", "13.2"},
        {"sentrim_rail_threshold_enabled{rail=\"-12V\",selector=\"2\"}", "0"},
        {"sentrim_rail_threshold_enabled{rail=\"selector 8\",selector=\"8\"}", "1"},
        {"sentrim_fan_threshold_rpm{fan=\"4\",name=\"fan 4\",limit=\"second\"}", "500"},
        {"sentrim_fan_threshold_enabled{fan=\"1\",name=\"CPU\"}", "1"},
        {"sentrim_temperature_threshold_celsius{sensor=\"CPU\"}", "85"},
        {"sentrim_temperature_threshold_enabled{sensor=\"CPU\"}", "1"},
        {"sentrim_temperature_threshold_enabled{sensor=\"MB\"}", "0"},
        {"sentrim_firmware_info{version=\"1.05A\",date=\"2026-06-15\"}", "1"},
        {"sentrim_scrape_failed_readings{kind=\"rail\"}", "0"},
        {"sentrim_scrape_failed_readings{kind=\"threshold\"}", "0"},
    };
    for (const auto& [series, value] : expected) {
        const auto sample = found.find(series);
        ASSERT_NE(sample, found.end()) << series << "\n" << text;
        EXPECT_EQ(sample->second, value) << series;
    }
    // A limit that is off has no value; 7 rails, 10 rail limits, 4 fan limits.
    EXPECT_EQ(found.count("sentrim_temperature_threshold_celsius{sensor=\"MB\"}"), 0u);
    size_t rails = 0;
    size_t railLimits = 0;
    size_t fanLimits = 0;
    for (const auto& [series, value] : found) {
        rails += series.starts_with("sentrim_rail_volts{");
        railLimits += series.starts_with("sentrim_rail_threshold_enabled{");
        fanLimits += series.starts_with("sentrim_fan_threshold_enabled{");
    }
    EXPECT_EQ(rails, 7u);
    EXPECT_EQ(railLimits, 10u);
    EXPECT_EQ(fanLimits, 4u);
}

TEST(BoardMetrics, AFailedReadingIsLeftOutAndCounted) {
    struct Case {
        const char* what;
        std::function<void(BoardSnapshot&)> fail;
        std::vector<std::string> absent;
        const char* kind;
    };
    const Case cases[] = {
        {"processor temperature",
         [](BoardSnapshot& s) { s.readings.cpuCelsius.reset(); },
         {"sentrim_temperature_celsius{sensor=\"CPU\"}", "sentrim_thermal_state{sensor=\"CPU\"}"},
         "temperature"},
        {"case fan",
         [](BoardSnapshot& s) { s.readings.caseFanRpm.reset(); },
         {"sentrim_fan_speed_rpm{fan=\"2\",name=\"CASE FAN\"}"},
         "fan"},
        {"battery rail",
         [](BoardSnapshot& s) { s.readings.millivolts[6].reset(); },
         {"sentrim_rail_volts{rail=\"Li.BATTERY\",selector=\"128\"}"},
         "rail"},
        {"disk",
         [](BoardSnapshot& s) { s.disks[0].celsius.reset(); },
         {"sentrim_disk_temperature_celsius{disk=\"0\",model=\"SIM DISK A\"}"},
         "disk"},
        {"rail limit",
         [](BoardSnapshot& s) { s.thresholds.rails[0].reset(); },
         {"sentrim_rail_threshold_enabled{rail=\"12V\",selector=\"1\"}",
          "sentrim_rail_threshold_volts{rail=\"12V\",selector=\"1\",limit=\"first\"}"},
         "threshold"},
        {"temperature limit",
         [](BoardSnapshot& s) { s.thresholds.temperatures[0].reset(); },
         {"sentrim_temperature_threshold_enabled{sensor=\"CPU\"}"},
         "threshold"},
        {"firmware",
         [](BoardSnapshot& s) { s.firmware.reset(); },
         {"sentrim_firmware_info{version=\"1.05A\",date=\"2026-06-15\"}"},
         "firmware"},
    };
    for (const Case& c : cases) {
        BoardSnapshot snapshot = fullBoard();
        c.fail(snapshot);
        const auto found = expositionSamples(render(snapshot));
        for (const std::string& series : c.absent) {
            EXPECT_EQ(found.count(series), 0u) << c.what << ": " << series;
        }
        EXPECT_EQ(found.at("sentrim_up"), "1") << c.what;
        for (const char* kind : {"temperature", "fan", "rail", "disk", "threshold", "firmware"}) {
            EXPECT_EQ(
                found.at("sentrim_scrape_failed_readings{kind=\"" + std::string(kind) + "\"}"),
                kind == std::string(c.kind) ? "1" : "0")
                << c.what << ": " << kind;
        }
    }
}

TEST(BoardMetrics, ARemoteBoardHasNoThermalStateAndAnUnreachedBoardOnlyItsUp) {
    BoardSnapshot remote = fullBoard();
    remote.local = false;
    remote.disks.clear();
    const auto found = expositionSamples(render(remote));
    EXPECT_EQ(found.count("sentrim_thermal_state{sensor=\"CPU\"}"), 0u);
    EXPECT_EQ(found.at("sentrim_temperature_celsius{sensor=\"CPU\"}"), "40");
    EXPECT_EQ(found.at("sentrim_scrape_failed_readings{kind=\"disk\"}"), "0");

    BoardSnapshot unreached = fullBoard();
    unreached.reached = false;
    EXPECT_EQ(expositionSamples(render(unreached)),
              (std::map<std::string, std::string>{{"sentrim_up", "0"},
                                                  {"sentrim_scrape_duration_seconds", "0.25"}}));
}

TEST(BoardMetrics, FanNames) {
    EXPECT_EQ(fanName(0), "CPU");
    EXPECT_EQ(fanName(1), "CPU");
    EXPECT_EQ(fanName(2), "CASE FAN");
    EXPECT_EQ(fanName(4), "fan 4");
}

}  // namespace
}  // namespace sentrim::exporter
