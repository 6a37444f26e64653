/*
 * Carries out the memory, area, firmware and flash operations over the process's driver channel
 * and reports each result as an Answer. The simple operations open the channel, send at most one
 * request and translate its outcome. A flash operation runs in steps that depend on each other:
 * find the service entry, begin a session, get the transfer area, then call the firmware and read
 * the area back, or fill the area and call the firmware. The FirmwareCall owns the session, so it
 * has to live until the last use of the area.
 */
#include "firmware_operations.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::kbio {

namespace {

Answer answerOf(const RequestOutcome& outcome) {
    return outcome.ok ? Answer::done(1) : Answer::refused(outcome.error);
}

// A null buffer gives an empty span whatever the length says, so nothing below copies through a
// null pointer.
std::span<uint8_t> bytesAt(void* buffer, uint32_t length) {
    return {static_cast<uint8_t*>(buffer), buffer != nullptr ? length : 0};
}

}  // namespace

Answer accessPhysicalAddress(ProcessState& state, uint32_t address, uint32_t length,
                             uint32_t direction, void* buffer) {
    // The errno left by a failed open is taken at once, before another call can change it;
    // runExport turns a 0 into ENODEV.
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    const std::span<uint8_t> bytes = bytesAt(buffer, length);
    // Only 0 reads; any other direction writes.
    if (direction == 0) {
        uint8_t input[4];
        platform::storeLe32(input, address);
        state.driver.control(IOCTL_KBIO_READ_PHYSICAL, input, bytes);
    } else {
        // The bytes to write follow the address in the request.
        std::vector<uint8_t> block(4 + bytes.size());
        platform::storeLe32(block.data(), address);
        if (!bytes.empty()) {
            std::memcpy(block.data() + 4, bytes.data(), bytes.size());
        }
        state.driver.control(IOCTL_KBIO_WRITE_PHYSICAL, block, {});
    }
    return Answer::done(static_cast<int32_t>(length));
}

Answer accessNonPagedArea(ProcessState& state, uint32_t& address, uint32_t& handle,
                          uint32_t operation, void* buffer, uint32_t length) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    const std::span<uint8_t> bytes = bytesAt(buffer, length);
    int error = 0;
    std::optional<AreaName> made;
    switch (operation) {
        case kAreaCreateWithData:
            made = allocateAreaWithData(state.driver, bytes, error);
            break;
        case kAreaCreate:
            made = allocateArea(state.driver, length, error);
            break;
        case kAreaRead:
            // A short answer still counts as success here, unlike in readFlashBlock, which passes
            // true.
            return answerOf(readArea(state.driver, handle, bytes, false));
        case kAreaWrite:
            return answerOf(writeArea(state.driver, handle, address, bytes));
        case kAreaReadFrom:
            return answerOf(readAreaFrom(state.driver, handle, address, bytes));
        default:
            return Answer::done(1);
    }
    // Only the two creating operations get this far; the others have returned from the switch.
    if (!made) {
        return Answer::refused(error);
    }
    // Both words are stored only after a successful creation, so a refused one leaves the caller's
    // values alone.
    address = made->address;
    handle = made->handle;
    return Answer::done(1);
}

Answer freeNonPagedArea(ProcessState& state, uint32_t handle) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    return answerOf(freeArea(state.driver, handle));
}

Answer bios32InstallationCheck(ProcessState& state, const char service[4], uint32_t& entry) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    int error = 0;
    const std::optional<uint32_t> found = findFirmwareService(state.driver, service, error);
    if (!found) {
        return Answer::refused(error);
    }
    entry = *found;
    return Answer::done(1);
}

Answer bios32FunctionCall(ProcessState& state, uint32_t (&registers)[8], uint32_t entry) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    return answerOf(callFirmware(state.driver, entry, registers));
}

std::optional<FirmwareCall> prepareFirmwareCall(ProcessState& state, Answer& failure) {
    FirmwareCall call;
    // This lookup also opens the driver channel, so an unavailable driver or an unknown service
    // ends the operation before a session is begun.
    failure = bios32InstallationCheck(state, KBIO_FIRMWARE_SERVICE, call.entry);
    if (failure.outcome != Outcome::kDone) {
        return std::nullopt;
    }
    int error = 0;
    call.session = FirmwareSession::begin(error);
    std::optional<AreaName> area;
    // Without a session the area is not asked for, and the error from begin is the one reported
    // below.
    if (call.session) {
        area = call.session->transferArea(state.driver, kTransferAreaSize, error);
    }
    if (!area) {
        failure = Answer::refused(error);
        return std::nullopt;
    }
    call.area = *area;
    // The session moves out with the result and ends when the caller's FirmwareCall is destroyed;
    // on the failing returns above it ends at once.
    return call;
}

Answer callFirmwareFunction(ProcessState& state, const FirmwareCall& call, uint32_t function,
                            uint32_t length, uint32_t block) {
    // The words not listed are zero. Reading block 11 sends 0x11800201, the area's address, 65536,
    // 11 and four zeros.
    uint32_t registers[KBIO_BIOS32_REGISTER_WORDS] = {function, call.area.address, length, block};
    const RequestOutcome outcome = callFirmware(state.driver, call.entry, registers);
    // Must come before the status test: a failed request leaves the registers as they were sent,
    // so the status word would not be the firmware's.
    if (!outcome.ok) {
        return Answer::refused(outcome.error);
    }
    return registers[KBIO_BIOS32_STATUS_WORD] == 0 ? Answer::done(1) : Answer::refused(EIO);
}

Answer readFlashBlock(ProcessState& state, uint8_t* buffer, uint32_t block) {
    Answer failure;
    const std::optional<FirmwareCall> call = prepareFirmwareCall(state, failure);
    if (!call) {
        return failure;
    }
    // The firmware is given the transfer area's address, not the caller's buffer, so the block has
    // to be fetched from the area afterwards, while the session is still held.
    const Answer called =
        callFirmwareFunction(state, *call, kReadFlash, KBIO_FLASH_BLOCK_SIZE, block);
    if (called.outcome != Outcome::kDone) {
        return called;
    }
    // Read aside first, so that a short answer leaves the caller's buffer as it was.
    std::vector<uint8_t> contents(KBIO_FLASH_BLOCK_SIZE);
    // With true, an answer even one byte short of the block fails with EPROTO.
    const RequestOutcome read = readArea(state.driver, call->area.handle, contents, true);
    if (!read.ok) {
        return Answer::refused(read.error);
    }
    std::memcpy(buffer, contents.data(), contents.size());
    return Answer::done(1);
}

Answer writeFlashBlock(ProcessState& state, const uint8_t* buffer, uint32_t block) {
    Answer failure;
    const std::optional<FirmwareCall> call = prepareFirmwareCall(state, failure);
    if (!call) {
        return failure;
    }
    // The area is filled before the firmware is called, and a failed fill returns first, so the
    // flash function is not started on whatever the area held before. The buffer must hold a whole
    // block.
    const RequestOutcome written =
        writeArea(state.driver, call->area.handle, 0, {buffer, KBIO_FLASH_BLOCK_SIZE});
    if (!written.ok) {
        return Answer::refused(written.error);
    }
    return callFirmwareFunction(state, *call, kWriteFlash, KBIO_FLASH_BLOCK_SIZE, block);
}

}  // namespace sentrim::kbio
