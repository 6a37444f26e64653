#include "parameter_store.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "firmware_operations.h"
#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/system_lock.h"

namespace sentrim::kbio {

static_assert(kParameterRecordSize == KBIO_BIOS_PARAMETER_RECORD_SIZE);
static_assert((kParameterRecordSize - KBIO_BPR_CHECKSUM_START) % 4 == 0);

uint32_t parameterChecksum(std::span<const uint8_t, kParameterRecordSize> record) {
    uint32_t sum = 0;
    for (size_t offset = KBIO_BPR_CHECKSUM_START; offset < record.size(); offset += 4) {
        sum ^= platform::loadLe32(record.data() + offset);
    }
    return sum + 1;
}

Answer readParameters(ProcessState& state, ParameterRecordBytes record) {
    Answer failure;
    const std::optional<FirmwareCall> call = prepareFirmwareCall(state, failure);
    if (!call) {
        return failure;
    }
    const Answer called = callFirmwareFunction(state, *call, kReadParameters, kParameterRecordSize);
    if (called.outcome != Outcome::kDone) {
        return called;
    }
    // Read aside first, so that a short answer leaves the caller's record as it was.
    uint8_t contents[kParameterRecordSize];
    const RequestOutcome read = readArea(state.driver, call->area.handle, contents, true);
    if (!read.ok) {
        return Answer::refused(read.error);
    }
    std::memcpy(record.data(), contents, sizeof contents);
    return Answer::done(1);
}

Answer writeParameters(ProcessState& state, ParameterRecordBytes record) {
    Answer failure;
    const std::optional<FirmwareCall> call = prepareFirmwareCall(state, failure);
    if (!call) {
        return failure;
    }
    platform::storeLe32(record.data() + KBIO_BPR_CHECKSUM, 0);
    platform::storeLe32(record.data() + KBIO_BPR_CHECKSUM, parameterChecksum(record));
    const RequestOutcome written = writeArea(state.driver, call->area.handle, 0, record);
    if (!written.ok) {
        return Answer::refused(written.error);
    }
    return callFirmwareFunction(state, *call, kWriteParameters, kParameterRecordSize);
}

Answer initialiseParameters(ProcessState& state) {
    // The record's lock first, as every read-modify-write of the record takes it: a change of
    // another process (libsnt's setters) cannot come between the read and the write back and be
    // undone by it. Then one firmware session across the three steps.
    const platform::SystemLock change(platform::kParameterRecordLockName,
                                      platform::kParameterRecordLockWait);
    int error = 0;
    std::unique_ptr<FirmwareSession> session;
    if (!change.locked()) {
        error =
            change.outcome() == platform::SystemLock::Outcome::kHeldByAnother ? ETIMEDOUT : EACCES;
    } else {
        session = FirmwareSession::begin(error);
    }
    if (!session) {
        // Without the lock nothing may be sent; a driver that cannot be opened still says so.
        return state.driver.ensure() ? Answer::refused(error) : Answer::unavailable(errno);
    }
    std::vector<uint8_t> buffer(KBIO_FLASH_BLOCK_SIZE, 0xFF);
    const Answer erased = writeFlashBlock(state, buffer.data(), KBIO_ERROR_LOG_FLASH_BLOCK);
    if (erased.outcome != Outcome::kDone) {
        return erased;
    }
    const ParameterRecordBytes record(buffer.data(), kParameterRecordSize);
    const Answer read = readParameters(state, record);
    if (read.outcome != Outcome::kDone) {
        return read;
    }
    for (const size_t offset :
         {KBIO_BPR_STATUS_WORD_1, KBIO_BPR_STATUS_WORD_2, KBIO_BPR_STATUS_WORD_3}) {
        platform::storeLe32(record.data() + offset, 0);
    }
    return writeParameters(state, record);
}

}  // namespace sentrim::kbio
