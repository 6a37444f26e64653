// Temperatures, fan speeds and voltages read through the driver and converted to degrees Celsius,
// revolutions per minute and millivolts.
#include <cerrno>
#include <mutex>
#include <optional>

#include "channel.h"
#include "cmos_reader.h"
#include "kbio_api.h"
#include "sensor_conversion.h"
#include "thermal_history.h"

namespace sentrim::kbio {

namespace {

constexpr uint32_t kProcessorSensor = 1;
constexpr uint32_t kProcessorHotCmosIndex = 0x85;
constexpr uint32_t kThermalOffsetCmosIndex = 0x7C;
constexpr uint32_t kReferenceChannel = 16;
constexpr uint32_t kNegativeRailSelectors = 0x2 | 0x8;
constexpr uint32_t kReadingFailed = 0xFFFFFFFF;

// The processor reading's per-process state; readings from several threads take turns.
struct ProcessorThermal {
    std::mutex mutex;
    ThermalHistory history;
    int8_t thermalOffset = 0;  // the last value read from CMOS 0x7C, in half degrees
};

ProcessorThermal& processorThermal() {
    static auto* state = new ProcessorThermal;
    return *state;
}

WordReply readSensor(uint32_t code, uint32_t number) {
    return requestWords(code, {number}, true);
}

int32_t processorTemperature(uint32_t firstReading) {
    ProcessorThermal& state = processorThermal();
    std::lock_guard lock(state.mutex);
    // A CMOS byte that cannot be read counts as clear: no hot flag, and the offset stays.
    const std::optional<uint8_t> hotFlags = readCmosByte(kProcessorHotCmosIndex);
    const bool processorHot = hotFlags && (*hotFlags & 1) != 0;
    if (const std::optional<uint8_t> offset = readCmosByte(kThermalOffsetCmosIndex)) {
        state.thermalOffset = static_cast<int8_t>(*offset);
    }
    if (!state.history.primed()) {
        // A priming request the driver refuses repeats the reading that started the priming.
        state.history.prime([firstReading](int) {
            const WordReply reply = readSensor(IOCTL_KBIO_READ_THERMAL, kProcessorSensor);
            return reply.ok ? reply.value : firstReading;
        });
    }
    state.history.push(firstReading);
    const auto average = static_cast<uint32_t>(state.history.average(state.thermalOffset));
    return static_cast<int32_t>(processorHot ? average | 0x80000000u : average);
}

uint32_t driverFanNumber(int32_t fan) {
    if (fan == 0 || fan == 1) {
        return 0;
    }
    if (fan == 2) {
        return 1;
    }
    return static_cast<uint32_t>(fan);
}

int32_t toPhysical(uint32_t identifier, uint32_t raw) {
    int32_t result = 0;
    convertSensorValue(identifier, static_cast<int32_t>(raw), result, kRawToPhysical,
                       Channel::instance().voltageReference.load());
    return result;
}

}  // namespace

}  // namespace sentrim::kbio

using namespace sentrim::kbio;

extern "C" {

KBIO_API int32_t KBIO_MonitorThermal(int32_t sensor) {
    uint32_t number = static_cast<uint32_t>(sensor);
    if (sensor < 0) {
        number &= 0x00FFFFFF;
    }
    if (Channel::instance().ensure() != kChannelOpen) {
        return -1;
    }
    const WordReply reply = readSensor(IOCTL_KBIO_READ_THERMAL, number);
    if (!reply.ok) {
        return -1;
    }
    if (number != kProcessorSensor) {
        return static_cast<int32_t>(reply.value);
    }
    return processorTemperature(reply.value);
}

KBIO_API int32_t KBIO_GetFanSpeed(int32_t fan, int32_t* speed, int32_t* status) {
    if (speed == nullptr || status == nullptr) {
        errno = EINVAL;
        return 0;
    }
    if (Channel::instance().ensure() != kChannelOpen) {
        return 0;
    }
    const uint32_t driverFan = driverFanNumber(fan);
    const WordReply reply = readSensor(IOCTL_KBIO_READ_FAN, driverFan);
    if (!reply.ok) {
        return 0;
    }
    const uint32_t count = reply.value;
    *speed = static_cast<int32_t>(count);
    if (count == 0xFFFF) {
        *status = 0;
        return 1;
    }
    if (count == kReadingFailed || count == 0) {
        *status = 0;
        return 0;
    }
    *status = 1;
    convertSensorValue(kFanIdentifierBase + driverFan, static_cast<int32_t>(count), *speed,
                       kRawToPhysical, Channel::instance().voltageReference.load());
    return 1;
}

KBIO_API int32_t KBIO_MonitorVoltage(int32_t selector, int32_t* millivolts) {
    if (millivolts == nullptr) {
        errno = EINVAL;
        return 0;
    }
    Channel& channel = Channel::instance();
    if (channel.ensure() != kChannelOpen) {
        return 0;
    }
    const auto bits = static_cast<uint32_t>(selector);
    if ((bits & kNegativeRailSelectors) != 0) {
        const WordReply reference = readSensor(IOCTL_KBIO_READ_VOLTAGE, kReferenceChannel);
        if (!reference.ok || reference.value == kReadingFailed) {
            return 0;
        }
        channel.voltageReference.store(reference.value);
    }
    const WordReply reading = readSensor(IOCTL_KBIO_READ_VOLTAGE, bits);
    if (!reading.ok || reading.value == kReadingFailed) {
        return 0;
    }
    convertSensorValue(kVoltageIdentifierBase + bits, static_cast<int32_t>(reading.value),
                       *millivolts, kRawToPhysical, channel.voltageReference.load());
    return reading.bytesReturned != 0 ? 1 : 0;
}

KBIO_API int32_t KBIO_GetAllStatus(int32_t record[KBIO_STATUS_RECORD_WORDS]) {
    if (record == nullptr) {
        errno = EINVAL;
        return 0;
    }
    if (Channel::instance().ensure() != kChannelOpen) {
        return -1;
    }
    // A request the driver refuses leaves 0 in its word.
    const auto raw = [](uint32_t code, uint32_t number) {
        const WordReply reply = readSensor(code, number);
        return reply.ok ? reply.value : 0u;
    };
    record[0] = static_cast<int32_t>(raw(IOCTL_KBIO_READ_THERMAL, kProcessorSensor));
    record[1] = static_cast<int32_t>(raw(IOCTL_KBIO_READ_THERMAL, 0));
    const uint32_t fans[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const WordReply reply = readSensor(IOCTL_KBIO_READ_FAN, fans[i]);
        record[2 + i] = reply.ok ? toPhysical(kFanIdentifierBase + fans[i], reply.value) : 0;
    }
    const uint32_t selectors[] = {1, 16, 4, 128, 64, 256, 2, 8};
    for (int i = 0; i < 8; ++i) {
        const WordReply reply = readSensor(IOCTL_KBIO_READ_VOLTAGE, selectors[i]);
        record[5 + i] =
            reply.ok ? toPhysical(kVoltageIdentifierBase + selectors[i], reply.value) : 0;
    }
    return 1;
}

}  // extern "C"
