/*
 * Reads fans, voltages and temperatures through the monitoring API and turns them into display
 * texts. Each reading fails on its own: it becomes an empty optional, the rest are still read, and
 * the text functions later show it as dashes. The thermal state passes from one set to the next
 * through the caller.
 */
#include "panel_readings.h"

#include <bit>
#include <cstdio>

#include "snt_api.h"

namespace sentrim::app {

namespace {

constexpr int32_t kProcessorSensor = 1;
constexpr int32_t kBoardSensor = 0;
constexpr int32_t kProcessorFan = 0;
constexpr int32_t kCaseFan = 2;

std::optional<int32_t> fanReading(int32_t fan) {
    int32_t speed = 0;
    int32_t status = 0;
    if (SNTGetFanSpeed(fan, &speed, &status, nullptr) == 0) {
        return std::nullopt;
    }
    // A fan that answers with a status other than 1 counts as standing still, 0, which differs
    // from the empty value of a failed call.
    return status == 1 ? speed : 0;
}

std::optional<int> temperature(int32_t result) {
    if (result == -1) {
        return std::nullopt;
    }
    // The low byte is a signed number of degrees: 0xF6 gives -10. Only a full -1 means failure, so
    // a result of 0xFF is still a reading, -1 degree.
    return static_cast<int8_t>(result & 0xFF);
}

}  // namespace

PanelReadings readPanel(int32_t thermalState) {
    PanelReadings readings;
    readings.thermalState = thermalState;
    readings.cpuFanRpm = fanReading(kProcessorFan);
    readings.caseFanRpm = fanReading(kCaseFan);
    for (size_t i = 0; i < kPanelRails.size(); ++i) {
        int32_t millivolts = 0;
        if (SNTMonitorVoltage(kPanelRails[i].selector, &millivolts, nullptr) != 0) {
            readings.millivolts[i] = millivolts;
        }
    }
    readings.cpuCelsius =
        temperature(SNTMonitorThermal(kProcessorSensor, nullptr, &readings.thermalState));
    readings.mbCelsius = temperature(SNTMonitorThermal(kBoardSensor, nullptr, nullptr));
    return readings;
}

std::string temperatureText(const std::optional<int>& celsius) {
    return celsius ? std::to_string(*celsius) : "---";
}

std::string fanText(const std::optional<int32_t>& rpm) {
    return rpm ? std::to_string(*rpm) : "---";
}

double volts(int32_t selector, int32_t millivolts) {
    const double factor = std::bit_cast<float>(uint32_t{0x3A83126F});  // 0.001f
    // Read as unsigned, -12000 millivolts would become 4294955296 and show as over four million
    // volts instead of -12.00.
    const bool asSigned = selector == 2 || selector == 256;
    const double value = asSigned ? static_cast<double>(millivolts)
                                  : static_cast<double>(static_cast<uint32_t>(millivolts));
    return value * factor;
}

std::string voltageText(int32_t selector, const std::optional<int32_t>& millivolts) {
    if (!millivolts) {
        return "---";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", volts(selector, *millivolts));
    return text;
}

}  // namespace sentrim::app
