#include "hwmon_sensors.h"

#include <cmath>
#include <limits>

#include "sensor_raw_values.h"
#include "sysfs_files.h"

namespace sentrim::hostd {

namespace {

using sentrim::board::RawAnswer;
using sentrim::board::SensorKind;

constexpr RawAnswer kRefused{.refused = true};

// The fastest fans made turn at a few tens of thousands of rpm; a tachometer reading far beyond
// is a fault of the chip or its driver. (The board's fan counts reach millions of rpm, in steps
// of millions, so the encoding alone does not tell such a reading apart.)
constexpr long kFastestFanRpm = 100'000;

}  // namespace

std::optional<long> HwmonSensors::physical(SensorKind kind, uint32_t id) const {
    const auto it = mapping_.find({kind, id});
    if (it == mapping_.end()) {
        return std::nullopt;
    }
    const std::optional<int64_t> value = readInput(it->second.channel.inputPath);
    if (!value) {
        return std::nullopt;
    }
    // Temperatures are in millidegrees; fans in rpm and rails in millivolts already.
    const double scale = kind == SensorKind::kThermal ? 1000.0 : 1.0;
    const double reading = static_cast<double>(*value) * it->second.multiplier / scale;
    if (!std::isfinite(reading) || std::abs(reading) > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return std::lround(reading);
}

std::optional<int64_t> HwmonSensors::readInput(const std::string& path) const {
    std::lock_guard lock(filesMutex_);
    return files_.try_emplace(path, path).first->second.readInteger();
}

RawAnswer HwmonSensors::thermal(uint32_t sensor) const {
    const std::optional<long> celsius = physical(SensorKind::kThermal, sensor);
    const std::optional<uint32_t> raw =
        celsius ? sentrim::board::thermalRawWithin(static_cast<int>(*celsius)) : std::nullopt;
    return raw ? RawAnswer{.raw = *raw} : kRefused;
}

RawAnswer HwmonSensors::fan(uint32_t driverFan) const {
    const std::optional<long> rpm = physical(SensorKind::kFan, driverFan);
    if (!rpm || *rpm < 0 || *rpm > kFastestFanRpm) {
        return kRefused;
    }
    const std::optional<uint32_t> count =
        sentrim::board::fanCountWithin(driverFan, static_cast<int>(*rpm));
    return count ? RawAnswer{.raw = *count} : kRefused;
}

RawAnswer HwmonSensors::voltage(uint32_t selector) const {
    const std::optional<long> millivolts = physical(SensorKind::kVoltage, selector);
    if (!millivolts) {
        return kRefused;
    }
    uint32_t reference = 0;
    if (sentrim::board::needsReference(selector)) {
        // The negative rails are measured against the 3.3V rail: without it they cannot be.
        const RawAnswer referenceAnswer = voltage(sentrim::board::kReferenceSelector);
        if (referenceAnswer.refused) {
            return kRefused;
        }
        reference = referenceAnswer.raw;
    }
    const std::optional<uint32_t> raw =
        sentrim::board::railRawWithin(selector, static_cast<int>(*millivolts), reference);
    return raw ? RawAnswer{.raw = *raw} : kRefused;
}

}  // namespace sentrim::hostd
