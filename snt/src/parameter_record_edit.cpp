#include "parameter_record_edit.h"

#include "sentrim/platform/system_lock.h"

namespace sentrim::snt {

bool readParameterRecord(BiosParameterRecord& record) {
    return KBIO_GetBiosParameter(&record) != 0;
}

int32_t editParameterRecord(const std::function<bool(BiosParameterRecord&)>& change) {
    // Each holder opens the lock file afresh, so threads of one process exclude each other as
    // processes do.
    const platform::SystemLock lock(platform::kParameterRecordLockName,
                                    platform::kParameterRecordLockWait);
    if (!lock.locked()) {
        return 0;
    }
    BiosParameterRecord record;
    if (!readParameterRecord(record) || !change(record)) {
        return 0;
    }
    return KBIO_SetBiosParameter(&record) != 0 ? 1 : 0;
}

}  // namespace sentrim::snt
