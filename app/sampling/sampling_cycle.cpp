/*
 * Turns one reading of the whole board into what the panel, the log and the graphs receive. run()
 * has readBoard fill a BoardReadings, then hands it to the helpers, which send each text through
 * show() and keep fan speeds, disk entries and maxima in state_. The log record and the graph
 * samples come last because they take values from state_ that the helpers have just updated.
 */
#include "sampling_cycle.h"

#include <algorithm>
#include <optional>
#include <string>

#include "reading_texts.h"

namespace sentrim::app {

namespace {

using readings::kPanelRails;
using readings::kTemperatureByte;

constexpr std::array<ValueBox, 2> kFanBoxes = {ValueBox::kCpuFan, ValueBox::kCaseFan};

// The selector ties a box to its rail; a rail's position in this table says nothing about its
// position in kPanelRails.
struct RailBox {
    int32_t selector;
    ValueBox box;
};

// The order in which the rails' texts go into the form.
constexpr std::array<RailBox, kPanelRails.size()> kRailBoxes = {{
    {1, ValueBox::kRail12V},
    {2, ValueBox::kRailMinus12V},
    {4, ValueBox::kRail5V},
    {16, ValueBox::kRail3V3},
    {256, ValueBox::kStandby},
    {128, ValueBox::kBattery},
    {64, ValueBox::kCpuCore},
}};

// Keeps the low eight bits and reads them as signed: 45 stays 45, 200 becomes -56 and -1 stays -1.
int8_t lowByte(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

// Disk 0 is read whatever was enumerated, the others when they were found; four at most.
std::vector<int32_t> drivesToRead(int diskCount) {
    std::vector<int32_t> drives;
    for (int disk = 0; disk < kPanelDisks; ++disk) {
        if (disk == 0 || disk < diskCount) {
            drives.push_back(disk);
        }
    }
    return drives;
}

}  // namespace

// The clamp bounds what the drive list is built from: a count of -1 becomes 0 and still gives disk
// 0, while 6 becomes 4 and gives disks 0 to 3.
SamplingCycle::SamplingCycle(SensorSource& source, FormSink& sink, PanelState& panel,
                             const SamplingSettings& settings, int diskCount)
    : source_(source),
      sink_(sink),
      panel_(panel),
      settings_(settings),
      drives_(drivesToRead(std::clamp(diskCount, 0, kPanelDisks))) {}

// Both copies of a text are set here, so the panel state and the form cannot drift apart.
void SamplingCycle::show(ValueBox box, const std::string& text) {
    panel_.setText(box, text);
    sink_.showText(box, text);
}

void SamplingCycle::showFans(const readings::BoardReadings& readings) {
    const std::array<std::optional<int32_t>, kFanBoxes.size()> fans = {readings.cpuFanRpm,
                                                                       readings.caseFanRpm};
    // A failed reading leaves the last good speed in place for the log record, while the box below
    // gets the text for a missing value.
    for (size_t i = 0; i < fans.size(); ++i) {
        if (fans[i]) {
            state_.fanSpeeds[i] = *fans[i];
        }
    }
    for (size_t i = 0; i < fans.size(); ++i) {
        show(kFanBoxes[i], readings::fanText(fans[i]));
    }
}

void SamplingCycle::showVoltages(const readings::BoardReadings& readings) {
    for (const RailBox& rail : kRailBoxes) {
        const auto found = std::find_if(kPanelRails.begin(), kPanelRails.end(),
                                        [&rail](const readings::Rail& candidate) {
                                            return candidate.selector == rail.selector;
                                        });
        // The millivolts are indexed by the rail's place in kPanelRails, not by its place on the
        // form. Each selector in kRailBoxes must therefore occur in kPanelRails, or the index
        // would point past the last reading.
        const auto index = static_cast<size_t>(found - kPanelRails.begin());
        show(rail.box, readings::voltageText(rail.selector, readings.millivolts[index]));
    }
}

// The drive number indexes the per-disk arrays directly, so it must lie in 0 to 3, the range
// drivesToRead() keeps to. A failed reading leaves the maximum and its box as they were.
void SamplingCycle::showDisk(const readings::DiskTemperature& disk) {
    SmartRecord& record = state_.smartRecords[disk.drive];
    if (!disk.celsius) {
        // The graph draws 0 for a disk that failed; the rest of its last entry stays.
        show(kDiskTemperatureBoxes[disk.drive], "---");
        record[kTemperatureByte] = 0;
        return;
    }
    record = disk.entry;
    const auto celsius = static_cast<uint32_t>(*disk.celsius);
    show(kDiskTemperatureBoxes[disk.drive], std::to_string(celsius));
    // The maximum starts at 0 and only rises: readings of 38, 41 and 39 show 38, 41 and 41.
    state_.diskMax[disk.drive] = std::max(state_.diskMax[disk.drive], celsius);
    show(kDiskMaximumBoxes[disk.drive], std::to_string(state_.diskMax[disk.drive]));
}

// Hands the text back instead of showing it, so that run() can fill both maximum boxes before the
// two temperature boxes. Without a reading, the maximum and its box keep their last value.
void SamplingCycle::showTemperatureMaximum(const std::optional<int>& celsius, int32_t& maximum,
                                           ValueBox maximumBox, std::string& text) {
    text = readings::temperatureText(celsius);
    if (!celsius) {
        return;
    }
    if (*celsius >= maximum) {
        maximum = *celsius;
    }
    show(maximumBox, std::to_string(maximum));
}

void SamplingCycle::run() {
    // The previous thermal state goes in and the returned one replaces it, ready for the next
    // cycle.
    const readings::BoardReadings readings =
        readings::readBoard(source_, state_.thermalState, drives_);
    state_.thermalState = readings.thermalState;

    showFans(readings);
    showVoltages(readings);

    const int32_t thermalState = state_.thermalState;
    sink_.showLamp(thermalState >= 1 && thermalState <= 3);

    for (const readings::DiskTemperature& disk : readings.disks) {
        showDisk(disk);
    }

    std::string cpuText;
    std::string mbText;
    showTemperatureMaximum(readings.cpuCelsius, state_.cpuMax, ValueBox::kCpuMaximum, cpuText);
    showTemperatureMaximum(readings.mbCelsius, state_.mbMax, ValueBox::kBoardMaximum, mbText);
    show(ValueBox::kCpuTemperature, cpuText);
    show(ValueBox::kBoardTemperature, mbText);

    if (settings_.loggingOn.load()) {
        LogRecord record;
        // Temperatures are logged as the raw results, whether or not the reading succeeded; fan
        // speeds come from the kept state.
        record.cpuCelsius = readings.cpuResult;
        record.mbCelsius = readings.mbResult;
        record.cpuFanRpm = state_.fanSpeeds[0];
        record.caseFan1Rpm = state_.fanSpeeds[1];
        record.caseFan2Rpm = state_.fanSpeeds[2];
        record.processorHot = thermalState != 0 ? 1 : 0;
        sink_.writeLogRecord(record);
    }

    std::array<int8_t, kGraphCurves> samples{};
    samples[0] = lowByte(readings.cpuResult);
    samples[1] = lowByte(readings.mbResult);
    for (int disk = 0; disk < kPanelDisks; ++disk) {
        // The curves are processor, main board, then disks 0 to 3 at indexes 2 to 5. A disk that
        // is not read keeps its initial record, so its slot is still filled.
        samples[2 + disk] = static_cast<int8_t>(state_.smartRecords[disk][kTemperatureByte]);
    }
    panel_.appendSamples(samples);

    sink_.requestRepaint();
    panel_.advanceGridPhase();
}

}  // namespace sentrim::app
