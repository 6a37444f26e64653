#include "sensor_readings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "driver_operations.h"
#include "kbio_api.h"
#include "sensor_conversion.h"

namespace sentrim::kbio {

namespace {

constexpr uint32_t kProcessorSensor = 1;
constexpr uint32_t kProcessorHotCmosIndex = 0x85;
constexpr uint32_t kThermalOffsetCmosIndex = 0x7C;
constexpr uint32_t kReferenceChannel = 16;
constexpr uint32_t kNegativeRailSelectors = 0x2 | 0x8;
constexpr uint32_t kReadingFailed = 0xFFFFFFFF;

WordReply readSensor(ProcessState& state, uint32_t code, uint32_t number) {
    return readWord(state.driver, code, {number});
}

int32_t processorTemperature(ProcessState& state, uint32_t firstReading) {
    ProcessorThermal& thermal = state.processor;
    std::lock_guard lock(thermal.mutex);
    // The two CMOS bytes, and the priming readings while the history is not primed, go to the
    // driver together, one round trip for all of them.
    std::vector<WordRequest> requests = {{IOCTL_KBIO_READ_CMOS, kProcessorHotCmosIndex},
                                         {IOCTL_KBIO_READ_CMOS, kThermalOffsetCmosIndex}};
    const bool priming = !thermal.history.primed();
    if (priming) {
        requests.resize(2 + ThermalHistory::kSamples,
                        WordRequest{IOCTL_KBIO_READ_THERMAL, kProcessorSensor});
    }
    std::vector<WordReply> replies(requests.size());
    readWords(state.driver, requests, replies);
    // A CMOS byte that cannot be read counts as clear: no hot flag, and the offset stays.
    const bool processorHot = replies[0].ok && (replies[0].value & 1) != 0;
    if (replies[1].ok) {
        thermal.thermalOffset = static_cast<int8_t>(static_cast<uint8_t>(replies[1].value));
    }
    if (priming) {
        // A priming request that fails repeats the reading that started the priming.
        thermal.history.prime([&replies, firstReading](int i) {
            const WordReply& reply = replies[2 + static_cast<size_t>(i)];
            return reply.ok ? reply.value : firstReading;
        });
    }
    thermal.history.push(firstReading);
    const int32_t average = thermal.history.average(thermal.thermalOffset);
    if (processorHot) {
        // The whole average with bit 31 set: state 2, or 3 when the average is negative.
        return static_cast<int32_t>(static_cast<uint32_t>(average) | 0x80000000u);
    }
    // Without the hot flag, the average in the form of a thermal word: its low byte the
    // temperature as a signed 8-bit number and the state bits clear. Taken whole, a negative
    // average would set those bits and read as a hot processor. (An average of exactly -1 has
    // the failure form 0xFF and reads as a failed reading.)
    const int32_t clamped = std::clamp(average, int32_t{INT8_MIN}, int32_t{INT8_MAX});
    return static_cast<uint8_t>(static_cast<int8_t>(clamped));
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

int32_t toPhysical(ProcessState& state, uint32_t identifier, uint32_t raw) {
    int32_t result = 0;
    convertSensorValue(identifier, static_cast<int32_t>(raw), result, kRawToPhysical,
                       state.voltageReference.load());
    return result;
}

bool needsReference(uint32_t selector) {
    return (selector & kNegativeRailSelectors) != 0;
}

// A fan's reading from the driver's answer to its request, as readFanSpeed() gives it.
Answer fanAnswer(ProcessState& state, uint32_t driverFan, const WordReply& reply, int32_t& speed,
                 int32_t& status) {
    if (!reply.ok) {
        return Answer::refused(reply.error);
    }
    const uint32_t count = reply.value;
    speed = static_cast<int32_t>(count);
    if (count == 0xFFFF) {
        status = 0;
        return Answer::done(1);
    }
    if (count == kReadingFailed || count == 0) {
        status = 0;
        return Answer::done(0);
    }
    status = 1;
    convertSensorValue(kFanIdentifierBase + driverFan, static_cast<int32_t>(count), speed,
                       kRawToPhysical, state.voltageReference.load());
    return Answer::done(1);
}

// Stores the reference channel's reading that a negative rail's conversion uses; the rail's
// answer instead when the reference cannot be had (the rail is then not read).
std::optional<Answer> takeReference(ProcessState& state, const WordReply& reference) {
    if (!reference.ok) {
        return Answer::refused(reference.error);
    }
    if (reference.value == kReadingFailed) {
        return Answer::done(0);
    }
    state.voltageReference.store(reference.value);
    return std::nullopt;
}

// A rail's reading from the driver's answer to its request, as readVoltage() gives it.
Answer railAnswer(ProcessState& state, uint32_t selector, const WordReply& reading,
                  int32_t& millivolts) {
    if (!reading.ok) {
        return Answer::refused(reading.error);
    }
    if (reading.value == kReadingFailed) {
        return Answer::done(0);
    }
    convertSensorValue(kVoltageIdentifierBase + selector, static_cast<int32_t>(reading.value),
                       millivolts, kRawToPhysical, state.voltageReference.load());
    return Answer::done(1);
}

}  // namespace

Answer readThermal(ProcessState& state, int32_t sensor) {
    uint32_t number = static_cast<uint32_t>(sensor);
    if (sensor < 0) {
        number &= 0x00FFFFFF;
    }
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    const WordReply reply = readSensor(state, IOCTL_KBIO_READ_THERMAL, number);
    if (!reply.ok) {
        return Answer::refused(reply.error);
    }
    if (number != kProcessorSensor) {
        return Answer::done(static_cast<int32_t>(reply.value));
    }
    return Answer::done(processorTemperature(state, reply.value));
}

Answer readFanSpeed(ProcessState& state, int32_t fan, int32_t& speed, int32_t& status) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    const uint32_t driverFan = driverFanNumber(fan);
    return fanAnswer(state, driverFan, readSensor(state, IOCTL_KBIO_READ_FAN, driverFan), speed,
                     status);
}

Answer readVoltage(ProcessState& state, int32_t selector, int32_t& millivolts) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    const auto bits = static_cast<uint32_t>(selector);
    if (needsReference(bits)) {
        const std::optional<Answer> failed =
            takeReference(state, readSensor(state, IOCTL_KBIO_READ_VOLTAGE, kReferenceChannel));
        if (failed) {
            return *failed;
        }
    }
    return railAnswer(state, bits, readSensor(state, IOCTL_KBIO_READ_VOLTAGE, bits), millivolts);
}

void readFansAndRails(ProcessState& state, std::span<SensorQuery> queries) {
    // The requests gathered so far, each with its query; a reference reading is marked by
    // `reference`. Its answer decides whether its rail is asked at all, so it ends a batch.
    struct Pending {
        SensorQuery* query;
        bool reference;
    };
    std::vector<WordRequest> requests;
    std::vector<Pending> pending;
    bool referenceTaken = false;  // the last reference reading was answered and stored
    const auto flush = [&] {
        if (pending.empty()) {
            return;
        }
        // Each batch opens the driver when needed, as each reading alone does.
        if (!state.driver.ensure()) {
            const Answer unavailable = Answer::unavailable(errno);
            for (const Pending& waiting : pending) {
                waiting.query->answer = unavailable;
            }
            referenceTaken = false;
            requests.clear();
            pending.clear();
            return;
        }
        std::vector<WordReply> replies(requests.size());
        readWords(state.driver, requests, replies);
        // Answered in order, so that a rail after a reference converts with it, as it would
        // when read alone.
        for (size_t i = 0; i < pending.size(); ++i) {
            SensorQuery& query = *pending[i].query;
            if (pending[i].reference) {
                const std::optional<Answer> failed = takeReference(state, replies[i]);
                referenceTaken = !failed;
                if (failed) {
                    query.answer = *failed;
                }
            } else if (query.kind == SensorQuery::Kind::kFan) {
                query.answer = fanAnswer(state, driverFanNumber(query.number), replies[i],
                                         query.value, query.status);
            } else {
                query.answer =
                    railAnswer(state, static_cast<uint32_t>(query.number), replies[i], query.value);
            }
        }
        requests.clear();
        pending.clear();
    };
    for (SensorQuery& query : queries) {
        if (query.kind == SensorQuery::Kind::kFan) {
            requests.push_back({IOCTL_KBIO_READ_FAN, driverFanNumber(query.number)});
            pending.push_back({&query, false});
            continue;
        }
        const auto bits = static_cast<uint32_t>(query.number);
        if (needsReference(bits)) {
            requests.push_back({IOCTL_KBIO_READ_VOLTAGE, kReferenceChannel});
            pending.push_back({&query, true});
            flush();
            if (!referenceTaken) {
                continue;  // answered: the rail cannot be converted without it
            }
        }
        requests.push_back({IOCTL_KBIO_READ_VOLTAGE, bits});
        pending.push_back({&query, false});
    }
    flush();
}

Answer readAllStatus(ProcessState& state, int32_t* record) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    // A request that fails leaves 0 in its word.
    const auto raw = [&state](uint32_t code, uint32_t number) {
        const WordReply reply = readSensor(state, code, number);
        return reply.ok ? reply.value : 0u;
    };
    record[0] = static_cast<int32_t>(raw(IOCTL_KBIO_READ_THERMAL, kProcessorSensor));
    record[1] = static_cast<int32_t>(raw(IOCTL_KBIO_READ_THERMAL, 0));
    const uint32_t fans[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const WordReply reply = readSensor(state, IOCTL_KBIO_READ_FAN, fans[i]);
        record[2 + i] = reply.ok ? toPhysical(state, kFanIdentifierBase + fans[i], reply.value) : 0;
    }
    const uint32_t selectors[] = {1, 16, 4, 128, 64, 256, 2, 8};
    for (int i = 0; i < 8; ++i) {
        const WordReply reply = readSensor(state, IOCTL_KBIO_READ_VOLTAGE, selectors[i]);
        record[5 + i] =
            reply.ok ? toPhysical(state, kVoltageIdentifierBase + selectors[i], reply.value) : 0;
    }
    return Answer::done(1);
}

}  // namespace sentrim::kbio
