/*
 * Answers sensor requests from layered readings: a refusal comes first, then an exact raw value,
 * then a pinned physical value, and last the model's own value. Physical values are converted to
 * raw form at the moment of the request, so the stored state stays in degrees, rpm and millivolts.
 * Control calls change the upper layers and move the revision on. In the demo scenario, advance
 * runs fixed steps that change only the model values, drawing from one seeded generator so that
 * runs repeat exactly.
 */
#include "sensors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "sensor_raw_values.h"

namespace sentrim::sim {

using namespace sentrim::board;
namespace {

constexpr uint32_t kMainBoardSensor = 0;
constexpr uint32_t kProcessorSensor = 1;
constexpr uint32_t kEmptyFanHeader = 3;

// The fixed board (see sensors.h).
constexpr int kProcessorCelsius = 40;
constexpr int kMainBoardCelsius = 32;
constexpr std::array<int, 5> kFanRpm = {3000, 2500, 2000, 0, 1500};  // by driver fan
// The index is the selector's bit number: selector 1024 is bit 10, hence 5000 mV.
constexpr std::array<int, 12> kRailMillivolts = {12000, -12000, 5000, -5000, 3300, -5,
                                                 1500,  3000,   3300, 2500,  5000, 3300};

// The demo board. The load changes its aim now and then and moves toward it; the processor
// heats with the load and the main board follows slowly; every fan's speed rises with the
// processor temperature; each rail ripples by up to half a percent around its nominal value.
constexpr uint32_t kDemoSeed = 20240611;
constexpr double kLoadChangeChance = 0.05;  // per step: a new aim every ten seconds or so
constexpr double kIdleLoad = 0.05;
constexpr double kLoadFollow = 0.15;
constexpr double kProcessorIdleCelsius = 36;
constexpr double kProcessorLoadCelsius = 38;  // added at full load
constexpr double kProcessorFollow = 0.08;
constexpr double kProcessorJitter = 0.15;
constexpr double kProcessorMin = 35;
constexpr double kProcessorMax = 75;
constexpr double kMainBoardIdleCelsius = 30;
constexpr double kMainBoardLoadCelsius = 14;
constexpr double kMainBoardFollow = 0.01;
constexpr double kMainBoardJitter = 0.05;
constexpr double kMainBoardMin = 28;
constexpr double kMainBoardMax = 45;
// Slopes around the processor's 40 C: at 60 C fan 0 aims for 3000 + 80 * 20 = 4600 rpm, and at 36
// C for 2680 rpm.
constexpr std::array<double, 5> kFanRpmPerDegree = {80, 30, 20, 0, 15};  // above 40 C
constexpr double kFanFollow = 0.3;
constexpr double kFanJitterRpm = 10;
constexpr double kRailRipple = 0.005;

// Selector 16 gives index 4. The selector must already be known to be valid: 0 would give 32, far
// beyond the rail table.
size_t railIndex(uint32_t selector) {
    return static_cast<size_t>(std::countr_zero(selector));
}

}  // namespace

Sensors::Sensors(Scenario scenario) : scenario_(scenario), random_(kDemoSeed) {
    thermals_[kMainBoardSensor].model = kMainBoardCelsius;
    thermals_[kProcessorSensor].model = kProcessorCelsius;
    for (size_t fan = 0; fan < kFanHeaders; ++fan) {
        fans_[fan].model = kFanRpm[fan];
    }
    for (size_t rail = 0; rail < kRails; ++rail) {
        rails_[rail].model = kRailMillivolts[rail];
    }
    // The load at which the processor sits at its fixed-board temperature.
    load_ = (kProcessorCelsius - kProcessorIdleCelsius) / kProcessorLoadCelsius;
    loadTarget_ = load_;
}

RawAnswer Sensors::thermal(uint32_t sensor) const {
    if (sensor >= kThermalSensors) {
        return {.refused = true};
    }
    const Reading& reading = thermals_[sensor];
    return controlAnswer(reading).value_or(RawAnswer{.raw = thermalRaw(physicalValue(reading))});
}

RawAnswer Sensors::fan(uint32_t driverFan) const {
    if (driverFan >= kFanHeaders) {
        return {.refused = true};
    }
    const Reading& reading = fans_[driverFan];
    // Tested before the empty header, so a raw value or refusal set on fan 3 still takes effect.
    if (auto answer = controlAnswer(reading)) {
        return *answer;
    }
    if (driverFan == kEmptyFanHeader) {
        return {.raw = kStoppedFanCount};
    }
    return {.raw = fanCount(driverFan, physicalValue(reading))};
}

RawAnswer Sensors::voltage(uint32_t selector) const {
    if (!isVoltageSelector(selector)) {
        return {.refused = true};
    }
    const Reading& reading = rails_[railIndex(selector)];
    if (auto answer = controlAnswer(reading)) {
        return *answer;
    }
    // Only rails measured against selector 16 fetch the reference. referenceRaw calls back into
    // this function for selector 16, which ends there because that rail needs no reference itself.
    const uint32_t reference = needsReference(selector) ? referenceRaw() : 0;
    return {.raw = railRaw(selector, physicalValue(reading), reference)};
}

// Selector 16's answer when it is a reading, else the raw value its rail would give: the
// negative rails are measured against the 3.3V rail whether or not its own request works.
uint32_t Sensors::referenceRaw() const {
    const RawAnswer answer = voltage(kReferenceSelector);
    if (!answer.refused && answer.raw != kFailedWord) {
        return answer.raw;
    }
    // Reached when selector 16 is refused or reads as failed. The calculation goes past the
    // refusal and raw layers to the pinned or model value, so the negative rails still convert
    // against a usable number.
    const Reading& reading = rails_[railIndex(kReferenceSelector)];
    return railRaw(kReferenceSelector, physicalValue(reading), 0);
}

int Sensors::physicalValue(const Reading& reading) {
    // Rounds to the nearest whole unit, so a model temperature of 39.6 is reported as 40.
    return reading.pinned ? *reading.pinned : static_cast<int>(std::lround(reading.model));
}

// The refusal or the exact raw value the control side laid over a reading, if any.
std::optional<RawAnswer> Sensors::controlAnswer(const Reading& reading) {
    // The order sets the precedence: a refused reading stays refused even while it holds a raw
    // value.
    if (reading.refused) {
        return RawAnswer{.refused = true};
    }
    if (reading.raw) {
        return RawAnswer{.raw = *reading.raw};
    }
    return std::nullopt;
}

Sensors::Reading* Sensors::changing(SensorKind kind, uint32_t id) {
    // Counted before the identifier is checked, so a rejected call also moves the revision on.
    // That can make a reader fetch unchanged answers again, but a change never goes unnoticed.
    ++revision_;
    switch (kind) {
        case SensorKind::kThermal:
            return id < kThermalSensors ? &thermals_[id] : nullptr;
        case SensorKind::kFan:
            return id < kFanHeaders ? &fans_[id] : nullptr;
        case SensorKind::kVoltage:
            return isVoltageSelector(id) ? &rails_[railIndex(id)] : nullptr;
    }
    return nullptr;
}

bool Sensors::setTemperature(uint32_t sensor, int celsius) {
    Reading* reading = changing(SensorKind::kThermal, sensor);
    if (reading == nullptr) {
        return false;
    }
    // The raw answer holds the temperature in a signed byte, so 200 is pinned as 127 rather than
    // wrapping to a negative value.
    reading->pinned = std::clamp(celsius, -128, 127);
    // A raw value would hide the new pin, so it has to go; a refusal is left in force.
    reading->raw.reset();
    return true;
}

bool Sensors::setFanRpm(uint32_t driverFan, int rpm) {
    Reading* reading = changing(SensorKind::kFan, driverFan);
    if (reading == nullptr || driverFan == kEmptyFanHeader) {
        return false;
    }
    reading->pinned = rpm;
    reading->raw.reset();
    return true;
}

bool Sensors::setMillivolts(uint32_t selector, int millivolts) {
    Reading* reading = changing(SensorKind::kVoltage, selector);
    if (reading == nullptr) {
        return false;
    }
    reading->pinned = millivolts;
    reading->raw.reset();
    return true;
}

bool Sensors::setRaw(SensorKind kind, uint32_t id, uint32_t raw) {
    Reading* reading = changing(kind, id);
    if (reading == nullptr) {
        return false;
    }
    reading->raw = raw;
    // Dropping the pin matters for selector 16: if its raw value is a failed word, referenceRaw
    // falls back to the physical value, which is then the model's and not an old pin's.
    reading->pinned.reset();
    return true;
}

bool Sensors::setRefused(SensorKind kind, uint32_t id, bool refused) {
    Reading* reading = changing(kind, id);
    if (reading == nullptr) {
        return false;
    }
    // Just the flag changes; controlAnswer tests it ahead of the values it covers.
    reading->refused = refused;
    return true;
}

bool Sensors::clearOverride(SensorKind kind, uint32_t id) {
    Reading* reading = changing(kind, id);
    if (reading == nullptr) {
        return false;
    }
    reading->pinned.reset();
    reading->raw.reset();
    reading->refused = false;
    return true;
}

void Sensors::advance(std::chrono::milliseconds elapsed) {
    if (scenario_ != Scenario::kDemo || elapsed <= std::chrono::milliseconds::zero()) {
        return;
    }
    // Time accumulates across calls: 1200 ms runs two steps and leaves 200 ms, and a later 300 ms
    // completes the third. The cap limits one call to 172800 steps.
    pendingTime_ += std::min(elapsed, kLongestAdvance);
    while (pendingTime_ >= kDemoStep) {
        demoStep();
        pendingTime_ -= kDemoStep;
    }
}

void Sensors::demoStep() {
    // Both distributions are created anew for each step, so no value cached inside them carries
    // over and the generator is the only random state. The order and number of draws below decide
    // the whole demo sequence; adding or moving one changes every later reading.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> jitter(0.0, 1.0);

    if (unit(random_) < kLoadChangeChance) {
        // The new target lies between 0.05 and 1.0, and since the load only moves part of the way
        // toward it, the load stays in that range too.
        loadTarget_ = kIdleLoad + unit(random_) * (1.0 - kIdleLoad);
    }
    // Closes 15 percent of the gap per step: from 0.10 toward 1.0 the next load is 0.235.
    load_ += (loadTarget_ - load_) * kLoadFollow;

    // This is the model value, not a pinned one, so pinning the processor temperature does not
    // make the fans react.
    double& processor = thermals_[kProcessorSensor].model;
    const double processorAim = kProcessorIdleCelsius + kProcessorLoadCelsius * load_;
    processor += (processorAim - processor) * kProcessorFollow + jitter(random_) * kProcessorJitter;
    // Jitter can push the value past its limits, so it is clamped before the fans use it below. At
    // full load the aim is 36 + 38 = 74 C, just under the maximum.
    processor = std::clamp(processor, kProcessorMin, kProcessorMax);

    double& mainBoard = thermals_[kMainBoardSensor].model;
    const double mainBoardAim = kMainBoardIdleCelsius + kMainBoardLoadCelsius * load_;
    // With 1 percent of the gap per step against the processor's 8, the main board lags well
    // behind a change of load.
    mainBoard += (mainBoardAim - mainBoard) * kMainBoardFollow + jitter(random_) * kMainBoardJitter;
    mainBoard = std::clamp(mainBoard, kMainBoardMin, kMainBoardMax);

    for (size_t fan = 0; fan < kFanHeaders; ++fan) {
        if (fan == kEmptyFanHeader) {
            continue;
        }
        const double aim = kFanRpm[fan] + kFanRpmPerDegree[fan] * (processor - kProcessorCelsius);
        double& rpm = fans_[fan].model;
        // A pinned fan's model keeps moving underneath, so clearing the pin returns the current
        // demo speed and not the one from when it was pinned.
        rpm += (aim - rpm) * kFanFollow + jitter(random_) * kFanJitterRpm;
    }

    for (size_t rail = 0; rail < kRails; ++rail) {
        const double ripple = (2.0 * unit(random_) - 1.0) * kRailRipple;
        // Computed from the nominal value each time, so ripples do not add up: the 12000 mV rail
        // stays between 11940 and 12060.
        rails_[rail].model = kRailMillivolts[rail] * (1.0 + ripple);
    }
}

}  // namespace sentrim::sim
