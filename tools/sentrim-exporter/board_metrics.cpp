/*
 * Writes one scrape of a board as metric families on an ExpositionPage. addBoardMetrics puts out
 * reachability and duration first and stops there for a board that was not reached; otherwise
 * addReadings and addThresholds write what the snapshot holds. A value that could not be read gets
 * no sample and instead raises a counter in the FailureCounts they share, which is written last,
 * when the counting is over. Each family is declared before its samples.
 */
#include "board_metrics.h"

#include <string>

namespace sentrim::exporter {

namespace {

// Kept in milli-units by the firmware and the API; exported in base units.
double fromMilli(int32_t value) {
    // Converted to double first: 3300 gives 3.3, where an integer division would give 3.
    return static_cast<double>(value) / 1000.0;
}

// Readings and thresholds both take their labels from here, so a rail's voltage and its limits
// carry the same label pair and can be matched.
Labels railLabels(int32_t selector) {
    return {{"rail", readings::railName(selector)}, {"selector", std::to_string(selector)}};
}

Labels fanLabels(int32_t fan) {
    return {{"fan", std::to_string(fan)}, {"name", readings::fanName(fan)}};
}

// Works on its own copy, so the caller can use the same labels again for the next limit and for
// the samples without one.
Labels withLimit(Labels labels, const char* limit) {
    labels.emplace_back("limit", limit);
    return labels;
}

// Starts at zero for each page. The threshold counter takes unread rail, fan and temperature
// limits together, one per rail, fan or sensor.
struct FailureCounts {
    int temperature = 0;
    int fan = 0;
    int rail = 0;
    int disk = 0;
    int threshold = 0;
    int firmware = 0;
};

void addReadings(ExpositionPage& page, const BoardSnapshot& s, FailureCounts& failed) {
    const readings::BoardReadings& r = s.readings;
    page.family("sentrim_temperature_celsius", MetricType::kGauge,
                "Temperature of a board sensor (CPU: the processor, MB: the main board).");
    page.family("sentrim_thermal_state", MetricType::kGauge,
                "The processor's thermal state, 0 normal, 1 to 3 running hot (local board only).");
    for (const auto& [name, celsius] : {std::pair{"CPU", r.cpuCelsius}, {"MB", r.mbCelsius}}) {
        if (celsius) {
            page.sample("sentrim_temperature_celsius", {{"sensor", name}}, *celsius);
        } else {
            ++failed.temperature;
        }
    }
    // The thermal state is written without a check of its own, on the strength of the CPU
    // temperature; a failed CPU reading was counted above and is not counted twice.
    if (s.local && r.cpuCelsius) {
        page.sample("sentrim_thermal_state", {{"sensor", "CPU"}}, r.thermalState);
    }

    page.family("sentrim_fan_speed_rpm", MetricType::kGauge,
                "Fan speed in revolutions per minute; 0 for a fan whose reading is not valid.");
    for (const auto& [fan, rpm] :
         {std::pair{readings::kProcessorFan, r.cpuFanRpm}, {readings::kCaseFan, r.caseFanRpm}}) {
        // Tests whether there is a reading, not its value: 0 rpm is exported, and an empty reading
        // counts as failed.
        if (rpm) {
            page.sample("sentrim_fan_speed_rpm", fanLabels(fan), *rpm);
        } else {
            ++failed.fan;
        }
    }

    page.family("sentrim_rail_volts", MetricType::kGauge, "Voltage of a supply rail.");
    // r.millivolts and kPanelRails run in parallel: entry i of one belongs to entry i of the
    // other, so their orders must stay the same.
    for (size_t i = 0; i < readings::kPanelRails.size(); ++i) {
        if (r.millivolts[i]) {
            page.sample("sentrim_rail_volts", railLabels(readings::kPanelRails[i].selector),
                        fromMilli(*r.millivolts[i]));
        } else {
            ++failed.rail;
        }
    }

    page.family("sentrim_disk_temperature_celsius", MetricType::kGauge,
                "Temperature of a local disk from its SMART data, with the disk's model.");
    // The index keeps two disks of the same model apart. Without disks there are neither samples
    // nor failures.
    for (size_t i = 0; i < s.disks.size(); ++i) {
        const readings::DiskReading& disk = s.disks[i];
        if (disk.celsius) {
            page.sample("sentrim_disk_temperature_celsius",
                        {{"disk", std::to_string(i)}, {"model", disk.model}}, *disk.celsius);
        } else {
            ++failed.disk;
        }
    }
}

// A limit's sample, when it has a value: no limit and a limit that is not representable have
// none (sentrimctl thresholds --json shows them as "none" and null).
void limitSample(ExpositionPage& page, const char* family, const Labels& labels, const char* limit,
                 const readings::ShownLimit& shown, double divisor) {
    // The divisor is a double, so a rail limit of 11400 mV becomes 11.4; fans pass 1 and keep
    // their rpm.
    if (shown.state == readings::ShownLimit::State::kValue) {
        page.sample(family, withLimit(labels, limit), shown.value / divisor);
    }
}

void addThresholds(ExpositionPage& page, const readings::BoardThresholds& t,
                   FailureCounts& failed) {
    page.family("sentrim_rail_threshold_volts", MetricType::kGauge,
                "A rail's alarm limits, each at the value where its alarm starts: it alarms "
                "below limit=\"lower\" and above limit=\"upper\". Absent: no limit, or one "
                "that is not representable.");
    page.family("sentrim_rail_threshold_enabled", MetricType::kGauge,
                "1 when the firmware checks the rail against its limits.");
    page.family("sentrim_rail_threshold_representable", MetricType::kGauge,
                "0 when the rail reads a value that no limit the firmware can keep lies near.");
    // Indexed by kThresholdRails, not by the kPanelRails of the readings: an index from one list
    // must not be used in the other.
    for (size_t i = 0; i < t.rails.size(); ++i) {
        const Labels labels = railLabels(readings::kThresholdRails[i]);
        // An unread rail gives none of its samples, because an enabled value of 0 would claim that
        // the firmware has checking off.
        if (!t.rails[i]) {
            ++failed.threshold;
            continue;
        }
        const readings::ShownLimits& limits = t.rails[i]->limits;
        limitSample(page, "sentrim_rail_threshold_volts", labels, "lower", limits.lower, 1000.0);
        limitSample(page, "sentrim_rail_threshold_volts", labels, "upper", limits.upper, 1000.0);
        // Written whether or not the limits had values, so missing limits can be told from an
        // unread rail.
        page.sample("sentrim_rail_threshold_enabled", labels, limits.enabled ? 1 : 0);
        page.sample("sentrim_rail_threshold_representable", labels,
                    t.rails[i]->representable ? 1 : 0);
    }

    page.family("sentrim_fan_threshold_rpm", MetricType::kGauge,
                "A fan's alarm limits at their lowest speed: it alarms below "
                "limit=\"alarm_below\"; limit=\"no_alarm\" raises none. Absent: no limit, or "
                "one that is not representable.");
    page.family("sentrim_fan_threshold_enabled", MetricType::kGauge,
                "1 when the firmware checks the fan against its limits.");
    for (size_t i = 0; i < t.fans.size(); ++i) {
        const Labels labels = fanLabels(readings::kThresholdFans[i]);
        if (!t.fans[i]) {
            ++failed.threshold;
            continue;
        }
        limitSample(page, "sentrim_fan_threshold_rpm", labels, "alarm_below", t.fans[i]->lower, 1);
        limitSample(page, "sentrim_fan_threshold_rpm", labels, "no_alarm", t.fans[i]->upper, 1);
        page.sample("sentrim_fan_threshold_enabled", labels, t.fans[i]->enabled ? 1 : 0);
    }

    page.family("sentrim_temperature_threshold_celsius", MetricType::kGauge,
                "A sensor's alarm limit in the firmware (present while checking is on); the "
                "sensor alarms above it.");
    page.family("sentrim_temperature_threshold_enabled", MetricType::kGauge,
                "1 when the firmware checks the sensor against its limit.");
    for (size_t i = 0; i < t.temperatures.size(); ++i) {
        const Labels labels = {{"sensor", readings::kTemperatureSensors[i].name}};
        if (!t.temperatures[i]) {
            ++failed.threshold;
            continue;
        }
        // -1 is a successful read that says checking is off, unlike an empty entry, which is a
        // failure: -1 gives enabled 0 and no limit, 85 gives enabled 1 and a limit of 85.
        const bool enabled = *t.temperatures[i] != -1;
        if (enabled) {
            page.sample("sentrim_temperature_threshold_celsius", labels, *t.temperatures[i]);
        }
        page.sample("sentrim_temperature_threshold_enabled", labels, enabled ? 1 : 0);
    }
}

}  // namespace

void addBoardMetrics(ExpositionPage& page, const BoardSnapshot& snapshot, double seconds) {
    page.family("sentrim_up", MetricType::kGauge,
                "1 when the board answered, 0 when it could not be reached.");
    page.sample("sentrim_up", snapshot.reached ? 1 : 0);
    page.family("sentrim_scrape_duration_seconds", MetricType::kGauge,
                "Time taken to read the board for this scrape.");
    page.sample("sentrim_scrape_duration_seconds", seconds);
    // For an unreached board the page ends after sentrim_up 0 and the duration, so its missing
    // readings are not counted as failures as well.
    if (!snapshot.reached) {
        return;
    }
    FailureCounts failed;
    addReadings(page, snapshot, failed);
    addThresholds(page, snapshot.thresholds, failed);

    page.family("sentrim_firmware_info", MetricType::kGauge,
                "The board firmware's version and date, as labels; always 1.");
    if (snapshot.firmware) {
        page.sample("sentrim_firmware_info",
                    {{"version", snapshot.firmware->version}, {"date", snapshot.firmware->date}},
                    1);
    } else {
        ++failed.firmware;
    }

    page.family("sentrim_scrape_failed_readings", MetricType::kGauge,
                "Readings of this scrape that failed and were left out, by kind.");
    // The pairs copy the counters, so this must follow all the counting above, the firmware's
    // included. Kinds without failures are written as 0, so their series do not disappear.
    for (const auto& [kind, count] : {std::pair{"temperature", failed.temperature},
                                      {"fan", failed.fan},
                                      {"rail", failed.rail},
                                      {"disk", failed.disk},
                                      {"threshold", failed.threshold},
                                      {"firmware", failed.firmware}}) {
        page.sample("sentrim_scrape_failed_readings", {{"kind", kind}}, count);
    }
}

}  // namespace sentrim::exporter
