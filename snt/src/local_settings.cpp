// The local board's settings and system information: fields of the firmware's parameter record.
// Setters change the record under the parameter lock (parameter_record_edit.h).
#include <optional>

#include "board_parameter_places.h"
#include "kbio_api.h"
#include "local_backend.h"
#include "parameter_record_edit.h"
#include "record_words.h"
#include "system_info_record.h"

namespace sentrim::snt {

int32_t LocalBackend::setWatchdogTimer(int32_t watchdogMode, int32_t watchdogTime) {
    return editParameterRecord([&](BiosParameterRecord& record) {
        setRecordWord(record, KBIO_BPR_WATCHDOG_MODE, static_cast<uint32_t>(watchdogMode));
        // Mode 0 switches the watchdog off and keeps the time it had.
        if (watchdogMode != 0) {
            setRecordWord(record, KBIO_BPR_WATCHDOG_TIME, static_cast<uint32_t>(watchdogTime));
        }
        return true;
    });
}

int32_t LocalBackend::setParameters(int32_t selector, int32_t value) {
    const std::optional<size_t> offset = boardParameterOffset(selector);
    if (!offset) {
        return 0;
    }
    return editParameterRecord([&](BiosParameterRecord& record) {
        setRecordWord(record, *offset, static_cast<uint32_t>(value));
        return true;
    });
}

int32_t LocalBackend::systemInfo(SystemInfoRecord* record) {
    BiosParameterRecord parameters;
    if (!readParameterRecord(parameters)) {
        return 0;
    }
    fillSystemInfo(parameters, *record);
    return 1;
}

}  // namespace sentrim::snt
