#include "firmware_alarms.h"

#include <algorithm>
#include <optional>

#include "error_event_words.h"
#include "parameter_fields.h"
#include "sensor_conversion.h"
#include "sensor_raw_values.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace {

namespace off = parameter_offsets;
using sentrim::formats::errorEventWords;
using sentrim::formats::ErrorLogRecord;
using sentrim::formats::ErrorSource;
using sentrim::kbio::convertSensorValue;
using sentrim::kbio::kFanIdentifierBase;
using sentrim::kbio::kPhysicalToRaw;
using sentrim::kbio::kVoltageIdentifierBase;
using sentrim::platform::loadLe32;

uint32_t code(ErrorSource source) {
    return static_cast<uint32_t>(source);
}

// The driver fan that the library reads for a fan number.
uint32_t driverFan(uint32_t fan) {
    return fan <= 1 ? 0 : fan == 2 ? 1 : fan;
}

// A reading in the record's raw encoding (the conversion from physical units to raw).
std::optional<uint32_t> rawReading(uint32_t identifier, int physical, uint32_t reference) {
    int32_t raw = 0;
    if (!convertSensorValue(identifier, physical, raw, kPhysicalToRaw, reference)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(raw);
}

struct Limits {
    uint32_t first = 0;
    uint32_t second = 0;
};

Limits limitsAt(const ParameterRecord& record, size_t block) {
    return {loadLe32(record.data() + block + off::kFirstLimit),
            loadLe32(record.data() + block + off::kSecondLimit)};
}

bool enabled(const ParameterRecord& record, size_t block) {
    return loadLe32(record.data() + block + off::kEnable) != 0;
}

// A temperature's limit when its alarm is on: enabled, and a limit other than -1.
std::optional<int32_t> thermalLimit(const ParameterRecord& record, uint32_t sensor) {
    const size_t block = *thermalBlockOffset(sensor);
    const auto limit = static_cast<int32_t>(loadLe32(record.data() + block + off::kThermalLimit));
    if (!enabled(record, block) || limit == -1) {
        return std::nullopt;
    }
    return limit;
}

// The raw limit a rail's reading passed, 0 when it is within them: below the lower or above the
// higher limit. A limit of 0 is no limit.
uint32_t passedLimit(uint32_t raw, const Limits& limits) {
    const uint32_t lower = limits.first == 0    ? limits.second
                           : limits.second == 0 ? limits.first
                                                : std::min(limits.first, limits.second);
    const uint32_t higher = std::max(limits.first, limits.second);
    if (lower != 0 && raw < lower) {
        return lower;
    }
    return higher != 0 && raw > higher ? higher : 0;
}

}  // namespace

std::vector<FirmwareAlarms::Alarm> FirmwareAlarms::check(const ParameterRecord& record,
                                                         const SensorSource& sensors,
                                                         uint32_t time) {
    std::vector<Alarm> alarms;
    // True when the reading `id` of `source` passed its limit now and was within it before.
    const auto crossed = [this](ErrorSource source, uint32_t id, bool past) {
        const auto key = std::make_pair(code(source), id);
        if (!past) {
            past_.erase(key);
            return false;
        }
        return past_.insert(key).second;
    };
    // Only the readings whose alarm is on are taken (on a machine each is a file to read), and
    // the reference rail only for a negative rail, the one conversion that uses it.
    std::optional<uint32_t> referenceRaw;
    const auto reference = [&](uint32_t selector) {
        if (!needsReference(selector)) {
            return uint32_t{0};
        }
        if (!referenceRaw) {
            referenceRaw = sensors.voltage(kReferenceSelector).raw;
        }
        return *referenceRaw;
    };

    for (const uint32_t fan : kThresholdFans) {
        const size_t block = *fanBlockOffset(fan);
        if (!enabled(record, block)) {
            crossed(ErrorSource::kFan, fan, false);
            continue;
        }
        const std::optional<int> rpm = sensors.shownRpm(driverFan(fan));
        const uint32_t identifier = kFanIdentifierBase + fan;
        const std::optional<uint32_t> raw = rpm ? rawReading(identifier, *rpm, 0) : std::nullopt;
        if (!raw) {
            continue;
        }
        // The raw encoding falls as the speed rises, so the lowest speed is the highest raw value;
        // a stopped fan (raw 0) is below every limit.
        const Limits limits = limitsAt(record, block);
        const uint32_t slowest = std::max(limits.first, limits.second);
        const bool past = slowest != 0 && (*rpm <= 0 || *raw > slowest);
        if (crossed(ErrorSource::kFan, fan, past)) {
            alarms.push_back({errorEventWords(ErrorSource::kFan, static_cast<uint16_t>(fan), *rpm),
                              ErrorLogRecord{static_cast<uint8_t>(code(ErrorSource::kFan)),
                                             static_cast<uint16_t>(fan), time, *raw, slowest}});
        }
    }

    for (const uint32_t selector : kThresholdSelectors) {
        const size_t block = *voltageBlockOffset(selector);
        if (!enabled(record, block)) {
            crossed(ErrorSource::kRail, selector, false);
            continue;
        }
        const uint32_t identifier = kVoltageIdentifierBase + selector;
        const std::optional<int> millivolts = sensors.shownMillivolts(selector);
        const std::optional<uint32_t> raw =
            millivolts ? rawReading(identifier, *millivolts, reference(selector)) : std::nullopt;
        if (!raw) {
            continue;
        }
        const uint32_t passed = passedLimit(*raw, limitsAt(record, block));
        if (crossed(ErrorSource::kRail, selector, passed != 0)) {
            alarms.push_back(
                {errorEventWords(ErrorSource::kRail, static_cast<uint16_t>(selector), *millivolts),
                 ErrorLogRecord{static_cast<uint8_t>(code(ErrorSource::kRail)),
                                static_cast<uint16_t>(selector), time, *raw, passed}});
        }
    }

    for (const uint32_t sensor : {1u, 0u}) {
        const std::optional<int32_t> limit = thermalLimit(record, sensor);
        if (!limit) {
            crossed(ErrorSource::kTemperature, sensor, false);
            continue;
        }
        const std::optional<int> celsius = sensors.shownCelsius(sensor);
        if (!celsius) {
            continue;
        }
        if (crossed(ErrorSource::kTemperature, sensor, *celsius > *limit)) {
            alarms.push_back(
                {errorEventWords(ErrorSource::kTemperature, static_cast<uint16_t>(sensor),
                                 *celsius),
                 ErrorLogRecord{static_cast<uint8_t>(code(ErrorSource::kTemperature)),
                                static_cast<uint16_t>(sensor), time,
                                static_cast<uint32_t>(*celsius), static_cast<uint32_t>(*limit)},
                 sensor == 1});
        }
    }
    return alarms;
}

bool FirmwareAlarms::watchesAnyReading(const ParameterRecord& record) {
    for (const uint32_t fan : kThresholdFans) {
        if (enabled(record, *fanBlockOffset(fan))) {
            return true;
        }
    }
    for (const uint32_t selector : kThresholdSelectors) {
        if (enabled(record, *voltageBlockOffset(selector))) {
            return true;
        }
    }
    return thermalLimit(record, 1) || thermalLimit(record, 0);
}

std::vector<std::string> FirmwareAlarms::pastReadings() const {
    std::vector<std::string> readings;
    for (const auto& [source, id] : past_) {
        const char* name = source == code(ErrorSource::kFan)    ? "fan "
                           : source == code(ErrorSource::kRail) ? "volt "
                                                                : "thermal ";
        readings.push_back(name + std::to_string(id));
    }
    return readings;
}

}  // namespace sentrim::board
