/*
 * Turns a source's raw answers into displayed values, or into nothing when there is no usable
 * reading. Refusals and failure forms are ruled out before converting, because a failure pattern
 * could otherwise pass for a measurement.
 */
#include "sensor_source.h"

#include "sensor_conversion.h"
#include "sensor_raw_values.h"

namespace sentrim::board {
namespace {

bool isNormalReading(const RawAnswer& answer) {
    return !answer.refused && answer.raw != kFailedWord;
}

}  // namespace

std::optional<int> SensorSource::shownCelsius(uint32_t sensor) const {
    const RawAnswer answer = thermal(sensor);
    const uint32_t lowByte = answer.raw & 0xFF;
    if (answer.refused || lowByte == kThermalFailedByte) {
        return std::nullopt;
    }
    // The cast restores the sign: a low byte of 0xE7 (231) becomes -25. Byte 0xFF would become -1,
    // but it was already taken as a failure above, so -1 degrees is never shown.
    return static_cast<int8_t>(lowByte);
}

std::optional<int> SensorSource::shownRpm(uint32_t driverFan) const {
    const RawAnswer answer = fan(driverFan);
    if (answer.refused || answer.raw == kFailedFanCount || answer.raw == kFailedWord) {
        return std::nullopt;
    }
    if (answer.raw == kStoppedFanCount) {
        return 0;
    }
    int32_t rpm = 0;
    if (!sentrim::kbio::convertSensorValue(sentrim::kbio::kFanIdentifierBase + driverFan,
                                           static_cast<int32_t>(answer.raw), rpm,
                                           sentrim::kbio::kRawToPhysical, 0)) {
        return std::nullopt;
    }
    return rpm;
}

std::optional<int> SensorSource::shownMillivolts(uint32_t selector) const {
    const RawAnswer answer = voltage(selector);
    if (!isNormalReading(answer)) {
        return std::nullopt;
    }
    // Only the negative rails are measured against the reference rail.
    uint32_t reference = 0;
    // A negative rail needs two good answers, its own and selector 16's; for other rails the
    // reference stays 0 and selector 16 is not asked.
    if (needsReference(selector)) {
        const RawAnswer referenceAnswer = voltage(kReferenceSelector);
        if (!isNormalReading(referenceAnswer)) {
            return std::nullopt;
        }
        reference = referenceAnswer.raw;
    }
    return static_cast<int>(railMillivolts(selector, answer.raw, reference));
}

}  // namespace sentrim::board
