#include "sampling_cycle.h"

#include <algorithm>
#include <optional>
#include <string>

#include "panel_readings.h"

namespace sentrim::app {

namespace {

constexpr int32_t kProcessorSensor = 1;
constexpr int32_t kBoardSensor = 0;
constexpr std::array<int32_t, 2> kPanelFans = {0, 2};  // processor fan, case fan
constexpr std::array<ValueBox, 2> kFanBoxes = {ValueBox::kCpuFan, ValueBox::kCaseFan};
constexpr int32_t kTemperatureAttribute = 194;
constexpr size_t kTemperatureByte = 5;  // the first raw byte of a SMART attribute entry
constexpr int32_t kFailedTemperature = -1;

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

int8_t lowByte(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

std::optional<int> temperature(int32_t result) {
    if (result == kFailedTemperature) {
        return std::nullopt;
    }
    return lowByte(result);
}

}  // namespace

SamplingCycle::SamplingCycle(SensorSource& source, FormSink& sink, PanelState& panel,
                             const SamplingSettings& settings, int diskCount)
    : source_(source),
      sink_(sink),
      panel_(panel),
      settings_(settings),
      diskCount_(std::clamp(diskCount, 0, kPanelDisks)) {}

void SamplingCycle::show(ValueBox box, const std::string& text) {
    panel_.setText(box, text);
    sink_.showText(box, text);
}

void SamplingCycle::readFans() {
    std::array<std::optional<int32_t>, kPanelFans.size()> readings;
    for (size_t i = 0; i < kPanelFans.size(); ++i) {
        int32_t speed = 0;
        int32_t status = 0;
        if (source_.fanSpeed(kPanelFans[i], &speed, &status) != 0) {
            state_.fanSpeeds[i] = status == 1 ? speed : 0;
            readings[i] = state_.fanSpeeds[i];
        }
    }
    for (size_t i = 0; i < kPanelFans.size(); ++i) {
        show(kFanBoxes[i], fanText(readings[i]));
    }
}

void SamplingCycle::readVoltages() {
    std::array<std::string, kPanelRails.size()> texts;
    for (size_t i = 0; i < kPanelRails.size(); ++i) {
        int32_t millivolts = 0;
        std::optional<int32_t> reading;
        if (source_.voltage(kPanelRails[i].selector, &millivolts) != 0) {
            reading = millivolts;
        }
        texts[i] = voltageText(kPanelRails[i].selector, reading);
    }
    for (const RailBox& rail : kRailBoxes) {
        const auto found = std::find_if(
            kPanelRails.begin(), kPanelRails.end(),
            [&rail](const Rail& candidate) { return candidate.selector == rail.selector; });
        show(rail.box, texts[static_cast<size_t>(found - kPanelRails.begin())]);
    }
}

void SamplingCycle::readDisk(int disk) {
    SmartRecord& record = state_.smartRecords[disk];
    if (source_.smartAttribute(disk, kTemperatureAttribute, record) == 0) {
        show(kDiskTemperatureBoxes[disk], "---");
        record[kTemperatureByte] = 0;
        return;
    }
    const uint32_t celsius = record[kTemperatureByte];
    show(kDiskTemperatureBoxes[disk], std::to_string(celsius));
    state_.diskMax[disk] = std::max(state_.diskMax[disk], celsius);
    show(kDiskMaximumBoxes[disk], std::to_string(state_.diskMax[disk]));
}

void SamplingCycle::showTemperatureMaximum(int32_t result, int32_t& maximum, ValueBox maximumBox,
                                           std::string& text) {
    const std::optional<int> celsius = temperature(result);
    text = temperatureText(celsius);
    if (!celsius) {
        return;
    }
    if (*celsius >= maximum) {
        maximum = *celsius;
    }
    show(maximumBox, std::to_string(maximum));
}

void SamplingCycle::run() {
    readFans();
    readVoltages();

    const int32_t cpuResult = source_.thermal(kProcessorSensor, &state_.thermalState);
    const int32_t mbResult = source_.thermal(kBoardSensor, nullptr);

    const int32_t thermalState = state_.thermalState;
    sink_.showLamp(thermalState >= 1 && thermalState <= 3);

    for (int disk = 0; disk < kPanelDisks; ++disk) {
        if (disk == 0 || disk < diskCount_) {
            readDisk(disk);
        }
    }

    std::string cpuText;
    std::string mbText;
    showTemperatureMaximum(cpuResult, state_.cpuMax, ValueBox::kCpuMaximum, cpuText);
    showTemperatureMaximum(mbResult, state_.mbMax, ValueBox::kBoardMaximum, mbText);
    show(ValueBox::kCpuTemperature, cpuText);
    show(ValueBox::kBoardTemperature, mbText);

    if (settings_.loggingOn.load()) {
        LogRecord record;
        record.cpuCelsius = cpuResult;
        record.mbCelsius = mbResult;
        record.cpuFanRpm = state_.fanSpeeds[0];
        record.caseFan1Rpm = state_.fanSpeeds[1];
        record.caseFan2Rpm = state_.fanSpeeds[2];
        record.processorHot = thermalState != 0 ? 1 : 0;
        sink_.writeLogRecord(record);
    }

    std::array<int8_t, kGraphCurves> samples{};
    samples[0] = lowByte(cpuResult);
    samples[1] = lowByte(mbResult);
    for (int disk = 0; disk < kPanelDisks; ++disk) {
        samples[2 + disk] = static_cast<int8_t>(state_.smartRecords[disk][kTemperatureByte]);
    }
    panel_.appendSamples(samples);

    sink_.requestRepaint();
    panel_.advanceGridPhase();
}

}  // namespace sentrim::app
