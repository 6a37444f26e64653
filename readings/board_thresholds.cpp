#include "board_thresholds.h"

#include <algorithm>

#include "board_readings.h"

namespace sentrim::readings {

namespace {

template <typename Array>
size_t countRead(const Array& values) {
    return static_cast<size_t>(std::count_if(values.begin(), values.end(),
                                             [](const auto& value) { return value.has_value(); }));
}

}  // namespace

bool BoardThresholds::anyRead() const {
    return failures() < rails.size() + fans.size() + temperatures.size();
}

size_t BoardThresholds::failures() const {
    return rails.size() + fans.size() + temperatures.size() - countRead(rails) - countRead(fans) -
           countRead(temperatures);
}

BoardThresholds readThresholds(SessionHandle session) {
    BoardThresholds thresholds;
    for (size_t i = 0; i < kThresholdRails.size(); ++i) {
        Limits limits;
        if (SNTGetVoltageThreshold(kThresholdRails[i], &limits.enable, &limits.first,
                                   &limits.second, session) == 1) {
            thresholds.rails[i] = limits;
        }
    }
    for (size_t i = 0; i < kThresholdFans.size(); ++i) {
        Limits limits;
        if (SNTGetFanThreshold(kThresholdFans[i], &limits.enable, &limits.first, &limits.second,
                               session) == 1) {
            thresholds.fans[i] = limits;
        }
    }
    for (size_t i = 0; i < kTemperatureSensors.size(); ++i) {
        int32_t celsius = 0;
        if (SNTGetThermalThreshold(kTemperatureSensors[i].number, &celsius, session) == 1) {
            thresholds.temperatures[i] = celsius;
        }
    }
    return thresholds;
}

std::string railName(int32_t selector) {
    for (const Rail& rail : kPanelRails) {
        if (rail.selector == selector) {
            return rail.label;
        }
    }
    return "selector " + std::to_string(selector);
}

}  // namespace sentrim::readings
