/*
 * Checks the metrics page that addBoardMetrics writes, by rendering hand-made snapshots and
 * looking up series by name and labels. The tests start from a board with nothing failed, and most
 * of them change a copy of it before comparing. Absence is checked as well as value: a reading
 * that is missing must have no series, not a zero. The scrape time is a fixed argument, so the
 * pages do not depend on a clock.
 */
#include "board_metrics.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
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
    // A fan standing still is a reading, not a failure: the page must show it as 0.
    s.readings.caseFanRpm = 0;
    // In the order of the rails, 12V first, -12V second and the battery last at index 6. The page
    // gives volts, so -12018 must come out as -12.018.
    s.readings.millivolts = {12000, -12018, 5000, 3300, 1500, 3300, 3000};
    // A disk's label is its place in this list, so the second one is disk "1".
    s.disks = {{"SIM DISK A", 35}, {"SIM DISK B", 41}};
    // The fresh board's bytes: 12V's limits (13200 and 10800 mV) on every rail but -12V, whose
    // reading no limit can lie near; 8000 and 1200 rpm on every fan.
    for (size_t i = 0; i < s.thresholds.rails.size(); ++i) {
        // The same bytes go to each rail, and railLimits turns them into limits by the rail's own
        // selector.
        const int32_t selector = readings::kThresholdRails[i];
        s.thresholds.rails[i] = readings::RailThreshold{
            readings::railLimits(selector, {1, 246, 201}, 192), true, std::nullopt, std::nullopt};
    }
    // Index 1 is the -12V rail, selector 2. The first test expects 0 for both its enabled and its
    // representable series, and no limit in volts.
    s.thresholds.rails[1] = readings::RailThreshold{readings::railLimits(2, {0, 0, 0}, 192), false,
                                                    -12018, std::nullopt};
    for (size_t i = 0; i < s.thresholds.fans.size(); ++i) {
        s.thresholds.fans[i] = readings::fanLimits(readings::kThresholdFans[i], {1, 30, 200});
    }
    // The processor's limit is 85 degrees; -1 stands for a limit that is off, so the MB sensor
    // gets an enabled series of 0 and no value.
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
    // A selection of the page, not all of it; the counts at the end of the test catch rails or
    // limits that are missing or too many.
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
        {"sentrim_rail_threshold_volts{rail=\"12V\",selector=\"1\",limit=\"lower\"}", "10.749"},
        {"sentrim_rail_threshold_volts{rail=\"12V\",selector=\"1\",limit=\"upper\"}", "13.207"},
        {"sentrim_rail_threshold_enabled{rail=\"-12V\",selector=\"2\"}", "0"},
        {"sentrim_rail_threshold_representable{rail=\"-12V\",selector=\"2\"}", "0"},
        {"sentrim_rail_threshold_representable{rail=\"12V\",selector=\"1\"}", "1"},
        {"sentrim_rail_threshold_enabled{rail=\"rail 8\",selector=\"8\"}", "1"},
        {"sentrim_fan_threshold_rpm{fan=\"4\",name=\"FAN\",limit=\"alarm_below\"}", "1195"},
        {"sentrim_fan_threshold_rpm{fan=\"4\",name=\"FAN\",limit=\"no_alarm\"}", "7742"},
        {"sentrim_fan_threshold_enabled{fan=\"1\",name=\"CPU2\"}", "1"},
        {"sentrim_temperature_threshold_celsius{sensor=\"CPU\"}", "85"},
        {"sentrim_temperature_threshold_enabled{sensor=\"CPU\"}", "1"},
        {"sentrim_temperature_threshold_enabled{sensor=\"MB\"}", "0"},
        {"sentrim_firmware_info{version=\"1.05A\",date=\"2026-06-15\"}", "1"},
        {"sentrim_scrape_failed_readings{kind=\"rail\"}", "0"},
        {"sentrim_scrape_failed_readings{kind=\"threshold\"}", "0"},
    };
    for (const auto& [series, value] : expected) {
        const auto sample = found.find(series);
        // Has to be an ASSERT: going on would dereference the end iterator. The whole page is
        // printed to show what was there instead.
        ASSERT_NE(sample, found.end()) << series << "\n" << text;
        EXPECT_EQ(sample->second, value) << series;
    }
    // A limit that is off, or none, has no value; 7 rails, 10 rail limits, 4 fan limits.
    EXPECT_EQ(found.count("sentrim_temperature_threshold_celsius{sensor=\"MB\"}"), 0u);
    EXPECT_EQ(
        found.count("sentrim_rail_threshold_volts{rail=\"-12V\",selector=\"2\",limit=\"lower\"}"),
        0u);
    size_t rails = 0;
    size_t railLimits = 0;
    size_t fanLimits = 0;
    // Each comparison adds 0 or 1. Limits are counted by their enabled series because there is one
    // for each limit, on or off, while the series in volts come in pairs of lower and upper and
    // are left out for -12V. The brace in the prefix ends the name, so longer names do not match.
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
    // `fail` breaks one reading, `absent` lists the series that must vanish with it, and `kind` is
    // the one failure counter that must go up.
    struct Case {
        const char* what;
        std::function<void(BoardSnapshot&)> fail;
        std::vector<std::string> absent;
        const char* kind;
    };
    // Some failures take several series away but count once. Without the processor temperature the
    // thermal state must go too, though the snapshot still holds its value of 2, and a lost rail
    // limit takes its enabled series and its volts under a single "threshold" failure.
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
          "sentrim_rail_threshold_volts{rail=\"12V\",selector=\"1\",limit=\"lower\"}"},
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
        // A new board for each case, so that failures do not add up from one to the next.
        BoardSnapshot snapshot = fullBoard();
        c.fail(snapshot);
        const auto found = expositionSamples(render(snapshot));
        for (const std::string& series : c.absent) {
            EXPECT_EQ(found.count(series), 0u) << c.what << ": " << series;
        }
        // One failed reading does not make the board count as down.
        EXPECT_EQ(found.at("sentrim_up"), "1") << c.what;
        // All six kinds are checked in each case, so a failure counted twice or under the wrong
        // kind is caught. at() throws for a missing series, which means the zeros must be written
        // out as well.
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
    // The thermal state is still set in this copy, so its absence from the page must come from
    // `local` alone.
    remote.local = false;
    // An empty list is no failure: the disk counter is expected to stay 0.
    remote.disks.clear();
    const auto found = expositionSamples(render(remote));
    EXPECT_EQ(found.count("sentrim_thermal_state{sensor=\"CPU\"}"), 0u);
    EXPECT_EQ(found.at("sentrim_temperature_celsius{sensor=\"CPU\"}"), "40");
    EXPECT_EQ(found.at("sentrim_scrape_failed_readings{kind=\"disk\"}"), "0");

    // This copy keeps all its readings, and the page must ignore them. Comparing the whole map
    // makes any further series fail the test.
    BoardSnapshot unreached = fullBoard();
    unreached.reached = false;
    EXPECT_EQ(expositionSamples(render(unreached)),
              (std::map<std::string, std::string>{{"sentrim_up", "0"},
                                                  {"sentrim_scrape_duration_seconds", "0.25"}}));
}

// Each fan number has its own name, the one sentrimctl and the error events use.
TEST(BoardMetrics, FanNames) {
    // A set drops duplicates, so two fans that shared a name would leave fewer than the four names
    // expected at the end.
    std::set<std::string> names;
    const std::string text = render(fullBoard());
    for (const int32_t fan : readings::kThresholdFans) {
        // The labels are built with fanName() itself, so this part only ties each number to its
        // series; the literal names are checked by the last comparison.
        const std::string labels =
            "{fan=\"" + std::to_string(fan) + "\",name=\"" + readings::fanName(fan) + "\"}";
        EXPECT_NE(text.find("sentrim_fan_threshold_enabled" + labels), std::string::npos) << labels;
        names.insert(readings::fanName(fan));
    }
    EXPECT_EQ(names, (std::set<std::string>{"CPU", "CPU2", "CASE FAN", "FAN"}));
}

}  // namespace
}  // namespace sentrim::exporter
