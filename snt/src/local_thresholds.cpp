// The local board's thresholds: fields of the firmware's parameter record, limits converted
// between raw values and the caller's units. Setters change the record under the parameter lock
// (parameter_record_edit.h).
#include <functional>

#include "kbio_api.h"
#include "local_backend.h"
#include "parameter_record_edit.h"
#include "raw_limits.h"
#include "record_words.h"
#include "sentrim/snt/threshold_places.h"

namespace sentrim::snt {

namespace {

// Reads a negative rail once and drops the value: the reading refreshes the voltage reference
// that its conversions use. Any other rail and every fan need nothing.
std::function<void()> referenceRefresh(int32_t selector) {
    if (!needsVoltageReference(selector)) {
        return [] {};
    }
    return [selector] {
        int32_t ignored = 0;
        KBIO_MonitorVoltage(selector, &ignored);
    };
}

int32_t readLimits(const std::optional<LimitBlock>& block, const std::function<void()>& refresh,
                   int32_t* enable, int32_t* firstLimit, int32_t* secondLimit) {
    if (!block) {
        return 0;
    }
    BiosParameterRecord record;
    if (!readParameterRecord(record)) {
        return 0;
    }
    refresh();
    *enable = static_cast<int32_t>(recordWord(record, block->offset + KBIO_THRESHOLD_ENABLE));
    *secondLimit = physicalLimit(block->identifier,
                                 recordWord(record, block->offset + KBIO_THRESHOLD_SECOND_LIMIT));
    *firstLimit = physicalLimit(block->identifier,
                                recordWord(record, block->offset + KBIO_THRESHOLD_FIRST_LIMIT));
    return 1;
}

int32_t writeLimits(const std::optional<LimitBlock>& block, const std::function<void()>& refresh,
                    int32_t enable, int32_t firstLimit, int32_t secondLimit) {
    if (!block || (enable != 0 && enable != 1)) {
        return 0;
    }
    return editParameterRecord([&](BiosParameterRecord& record) {
        refresh();
        if (enable == 0) {
            // Checking off; the stored limits stay as they are.
            setRecordWord(record, block->offset + KBIO_THRESHOLD_ENABLE, 0);
            return true;
        }
        // Converted again with the reference just read: the caller's check may have used an
        // older one, and a limit the firmware cannot keep in a byte is never stored cut down.
        const std::optional<RawLimits> raw = rawLimits(block->identifier, firstLimit, secondLimit);
        if (!raw) {
            return false;
        }
        setRecordWord(record, block->offset + KBIO_THRESHOLD_ENABLE, 1);
        setRecordWord(record, block->offset + KBIO_THRESHOLD_FIRST_LIMIT, raw->first);
        setRecordWord(record, block->offset + KBIO_THRESHOLD_SECOND_LIMIT, raw->second);
        return true;
    });
}

}  // namespace

int32_t LocalBackend::voltageThreshold(int32_t selector, int32_t* enable, int32_t* firstLimit,
                                       int32_t* secondLimit) {
    return readLimits(voltageBlock(selector), referenceRefresh(selector), enable, firstLimit,
                      secondLimit);
}

int32_t LocalBackend::setVoltageThreshold(int32_t selector, int32_t enable, int32_t firstLimit,
                                          int32_t secondLimit) {
    return writeLimits(voltageBlock(selector), referenceRefresh(selector), enable, firstLimit,
                       secondLimit);
}

int32_t LocalBackend::fanThreshold(int32_t fan, int32_t* enable, int32_t* firstLimit,
                                   int32_t* secondLimit) {
    return readLimits(
        fanBlock(fan), [] {}, enable, firstLimit, secondLimit);
}

int32_t LocalBackend::setFanThreshold(int32_t fan, int32_t enable, int32_t firstLimit,
                                      int32_t secondLimit) {
    return writeLimits(
        fanBlock(fan), [] {}, enable, firstLimit, secondLimit);
}

int32_t LocalBackend::thermalThreshold(int32_t sensor, int32_t* threshold) {
    const std::optional<size_t> block = thermalBlock(sensor);
    BiosParameterRecord record;
    if (!block || !readParameterRecord(record)) {
        return 0;
    }
    const bool enabled = recordWord(record, *block + KBIO_THERMAL_THRESHOLD_ENABLE) != 0;
    *threshold =
        enabled ? static_cast<int32_t>(recordWord(record, *block + KBIO_THERMAL_THRESHOLD_LIMIT))
                : -1;
    return 1;
}

int32_t LocalBackend::setThermalThreshold(int32_t sensor, int32_t threshold) {
    const std::optional<size_t> block = thermalBlock(sensor);
    if (!block) {
        return 0;
    }
    return editParameterRecord([&](BiosParameterRecord& record) {
        // -1 itself is stored, with checking off.
        setRecordWord(record, *block + KBIO_THERMAL_THRESHOLD_LIMIT,
                      static_cast<uint32_t>(threshold));
        setRecordWord(record, *block + KBIO_THERMAL_THRESHOLD_ENABLE, threshold != -1 ? 1 : 0);
        return true;
    });
}

}  // namespace sentrim::snt
