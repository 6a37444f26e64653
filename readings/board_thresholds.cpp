#include "board_thresholds.h"

#include <algorithm>
#include <span>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/snt/threshold_places.h"

namespace sentrim::readings {

namespace {

constexpr int32_t kReferenceRail = 16;

template <typename Array>
size_t countRead(const Array& values) {
    return static_cast<size_t>(std::count_if(values.begin(), values.end(),
                                             [](const auto& value) { return value.has_value(); }));
}

// The firmware's parameter record of the local board, read once.
std::optional<BiosParameterRecord> localRecord() {
    BiosParameterRecord record{};
    if (KBIO_GetBiosParameter(&record) == 0) {
        return std::nullopt;
    }
    return record;
}

using Getter = int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*, SessionHandle);

// A block's raw words through the getter over a session: each limit's byte found from the
// value the getter made of it.
std::optional<RawLimits> remoteRawLimits(Getter getter, int32_t unit, uint32_t identifier,
                                         SessionHandle session,
                                         const std::optional<uint32_t>& reference) {
    int32_t enable = 0;
    int32_t first = 0;
    int32_t second = 0;
    if (getter(unit, &enable, &first, &second, session) != 1) {
        return std::nullopt;
    }
    RawLimits raw{static_cast<uint32_t>(enable), std::nullopt, std::nullopt};
    if (reference) {
        raw.first = rawOfGetterValue(identifier, first, *reference);
        raw.second = rawOfGetterValue(identifier, second, *reference);
    }
    return raw;
}

std::optional<RawLimits> localRawLimits(const std::optional<BiosParameterRecord>& record,
                                        const std::optional<size_t>& offset) {
    if (!record || !offset) {
        return std::nullopt;
    }
    return rawLimitsAt(std::span<const uint8_t>(record->bytes), *offset);
}

std::optional<ShownLimits> railLimitsOf(int32_t selector, std::optional<RawLimits> raw,
                                        const std::optional<uint32_t>& reference) {
    if (!raw) {
        return std::nullopt;
    }
    if (snt::needsVoltageReference(selector) && !reference) {
        // Without the reference the negative rails' bytes mean nothing.
        raw->first.reset();
        raw->second.reset();
    }
    return railLimits(selector, *raw, reference.value_or(0));
}

std::optional<RawLimits> rawRailLimits(int32_t selector, SessionHandle session,
                                       const std::optional<BiosParameterRecord>& record,
                                       const std::optional<uint32_t>& reference) {
    if (session == nullptr) {
        return localRawLimits(record, railBlockOffset(selector));
    }
    return remoteRawLimits(
        SNTGetVoltageThreshold, selector, railIdentifier(selector), session,
        snt::needsVoltageReference(selector) ? reference : std::optional<uint32_t>(0));
}

std::optional<ShownLimits> fanLimitsOf(int32_t fan, SessionHandle session,
                                       const std::optional<BiosParameterRecord>& record) {
    const std::optional<RawLimits> raw =
        session == nullptr
            ? localRawLimits(record, fanBlockOffset(fan))
            : remoteRawLimits(SNTGetFanThreshold, fan, fanIdentifier(fan), session, 0);
    if (!raw) {
        return std::nullopt;
    }
    return fanLimits(fan, *raw);
}

std::optional<int32_t> temperatureLimit(int32_t sensor, SessionHandle session,
                                        const std::optional<BiosParameterRecord>& record) {
    if (session != nullptr) {
        int32_t celsius = 0;
        if (SNTGetThermalThreshold(sensor, &celsius, session) != 1) {
            return std::nullopt;
        }
        return celsius;
    }
    if (!record) {
        return std::nullopt;
    }
    const std::optional<size_t> block = snt::thermalBlock(sensor);
    if (!block) {
        return std::nullopt;
    }
    const auto word = [&](size_t offset) {
        return static_cast<int32_t>(platform::loadLe32(record->bytes + offset));
    };
    // Checking off reads -1, as the monitoring API gives it.
    return word(*block + KBIO_THERMAL_THRESHOLD_ENABLE) == 0
               ? -1
               : word(*block + KBIO_THERMAL_THRESHOLD_LIMIT);
}

std::optional<BiosParameterRecord> recordFor(SessionHandle session) {
    return session == nullptr ? localRecord() : std::nullopt;
}

}  // namespace

bool BoardThresholds::anyRead() const {
    return failures() < rails.size() + fans.size() + temperatures.size();
}

size_t BoardThresholds::failures() const {
    return rails.size() + fans.size() + temperatures.size() - countRead(rails) - countRead(fans) -
           countRead(temperatures);
}

std::optional<uint32_t> boardReference(SessionHandle session) {
    int32_t millivolts = 0;
    if (SNTMonitorVoltage(kReferenceRail, &millivolts, session) != 1) {
        return std::nullopt;
    }
    return referenceOfMillivolts(millivolts);
}

bool railRepresentable(int32_t selector, int32_t millivolts, uint32_t reference) {
    const std::optional<uint32_t> raw = storedRaw(railIdentifier(selector), millivolts, reference);
    return raw && *raw != 0;
}

BoardThresholds readThresholds(SessionHandle session) {
    BoardThresholds thresholds;
    const std::optional<BiosParameterRecord> record = recordFor(session);
    const std::optional<uint32_t> reference = boardReference(session);
    for (size_t i = 0; i < kThresholdRails.size(); ++i) {
        const int32_t selector = kThresholdRails[i];
        const std::optional<ShownLimits> limits =
            railLimitsOf(selector, rawRailLimits(selector, session, record, reference), reference);
        if (!limits) {
            continue;
        }
        RailThreshold rail{*limits, true, std::nullopt, std::nullopt};
        if (reference || !snt::needsVoltageReference(selector)) {
            rail.storable = storableRange(railIdentifier(selector), reference.value_or(0));
            int32_t millivolts = 0;
            if (SNTMonitorVoltage(selector, &millivolts, session) == 1) {
                rail.millivolts = millivolts;
                rail.representable = railRepresentable(selector, millivolts, reference.value_or(0));
            }
        }
        thresholds.rails[i] = rail;
    }
    for (size_t i = 0; i < kThresholdFans.size(); ++i) {
        thresholds.fans[i] = fanLimitsOf(kThresholdFans[i], session, record);
    }
    for (size_t i = 0; i < kTemperatureSensors.size(); ++i) {
        thresholds.temperatures[i] =
            temperatureLimit(kTemperatureSensors[i].number, session, record);
    }
    return thresholds;
}

std::optional<ShownLimits> readRailLimits(int32_t selector, SessionHandle session) {
    const std::optional<uint32_t> reference = boardReference(session);
    return railLimitsOf(selector, rawRailLimits(selector, session, recordFor(session), reference),
                        reference);
}

std::optional<ShownLimits> readFanLimits(int32_t fan, SessionHandle session) {
    return fanLimitsOf(fan, session, recordFor(session));
}

}  // namespace sentrim::readings
