/*
 * Routes requests to the power, error-event and general handlers, and turns the CMOS and the
 * firmware's kept parts into text values and back. Restoring parses into temporary objects and
 * changes the board only when every value has passed. A binary mark covers the same data as the
 * saved text without copying out the flash. Cancelling a request clears it from both places where
 * it may be waiting.
 */
#include "kbio_device.h"

#include <algorithm>
#include <vector>

#include "kbio_api.h"
#include "kbio_driver.h"
#include "kbio_power_requests.h"
#include "text_fields.h"

namespace sentrim::board {

namespace {

std::string bankText(const std::array<uint8_t, 128>& bytes) {
    std::string text;
    appendHex(text, bytes);
    return text;
}

// False for a missing key, bad hex or a length other than 128 bytes; `bank` is written only after
// all three checks.
bool parseBank(const StateSection& in, const char* key, std::array<uint8_t, 128>& bank) {
    const auto it = in.find(key);
    std::vector<uint8_t> bytes;
    if (it == in.end() || !parseHexBytes(it->second, bytes) || bytes.size() != bank.size()) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), bank.begin());
    return true;
}

std::string flashKey(uint32_t block) {
    return "flash.block." + std::to_string(block);
}

// The block's bytes up to its last byte that is not 0xFF (the rest reads 0xFF).
std::string flashText(std::span<const uint8_t> block) {
    // Searching from the end, `last` stops at the last byte to keep, and rend() - last is the
    // count up to and including it. A block 12 FF 34 FF FF gives 3, so 12 FF 34 is written; a
    // block of only 0xFF gives 0 and an empty text.
    const auto last =
        std::find_if(block.rbegin(), block.rend(), [](uint8_t b) { return b != 0xFF; });
    std::string text;
    appendHex(text, block.first(static_cast<size_t>(block.rend() - last)));
    return text;
}

}  // namespace

void saveFirmwareSection(const BoardFirmware& firmware, StateSection& out) {
    appendHex(out["firmware.parameters"], firmware.parameters);
    appendHex(out["firmware.power-on"], firmware.powerOn.bytes());
    for (uint32_t block = 0; block < FirmwareFlash::kBlockCount; ++block) {
        const std::span<const uint8_t> bytes = firmware.flash.block(block);
        const std::span<const uint8_t> original = firmware.flash.defaultBlock(block);
        // Compared with the fresh board's block, not with 0xFF: a missing key is restored as the
        // default, so a block erased from other content must still be written.
        if (!std::equal(bytes.begin(), bytes.end(), original.begin(), original.end())) {
            out[flashKey(block)] = flashText(bytes);
        }
    }
}

bool restoreFirmwareSection(const StateSection& in, BoardFirmware& firmware) {
    // Works on a reset copy: absent keys keep the fresh board's values, and an early return leaves
    // `firmware` as it was.
    BoardFirmware restored = firmware;
    restored.reset();
    if (const auto it = in.find("firmware.parameters"); it != in.end()) {
        std::vector<uint8_t> bytes;
        if (!parseHexBytes(it->second, bytes) || bytes.size() != kParameterRecordSize) {
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), restored.parameters.begin());
    }
    if (const auto it = in.find("firmware.power-on"); it != in.end()) {
        std::vector<uint8_t> bytes;
        if (!parseHexBytes(it->second, bytes) || !restored.powerOn.restore(bytes)) {
            return false;
        }
    }
    // The boot block refuses every write, so no board saves it.
    if (in.contains(flashKey(FirmwareFlash::kBootBlock))) {
        return false;
    }
    for (uint32_t block = 0; block < FirmwareFlash::kBlockCount; ++block) {
        const auto it = in.find(flashKey(block));
        if (it == in.end()) {
            continue;
        }
        std::vector<uint8_t> bytes;
        // A shorter text is normal, since saving drops the trailing 0xFF bytes that resize() puts
        // back; a longer one is refused.
        if (!parseHexBytes(it->second, bytes) || bytes.size() > FirmwareFlash::kBlockSize) {
            return false;
        }
        bytes.resize(FirmwareFlash::kBlockSize, 0xFF);
        restored.flash.restore(block, bytes);
    }
    firmware = std::move(restored);
    return true;
}

void saveCmosSection(const Cmos::Snapshot& cmos, StateSection& out) {
    out["cmos.standard"] = bankText(cmos.standard);
    out["cmos.extended"] = bankText(cmos.extended);
    out["cmos.clock-offset"] = std::to_string(cmos.clockOffsetSeconds);
    out["cmos.weekday-skew"] = std::to_string(int{cmos.weekdaySkew});
}

// Both banks are required. The clock offset and the weekday skew may be absent and then keep the
// values of a new Snapshot.
std::optional<Cmos::Snapshot> restoreCmosSection(const StateSection& in) {
    Cmos::Snapshot cmos;
    if (!parseBank(in, "cmos.standard", cmos.standard) ||
        !parseBank(in, "cmos.extended", cmos.extended)) {
        return std::nullopt;
    }
    if (const auto it = in.find("cmos.clock-offset");
        it != in.end() && (!parseWhole(it->second, cmos.clockOffsetSeconds) ||
                           cmos.clockOffsetSeconds > Cmos::kMaxClockOffsetSeconds ||
                           cmos.clockOffsetSeconds < -Cmos::kMaxClockOffsetSeconds)) {
        return std::nullopt;  // an offset the board's clock could not have reached
    }
    if (const auto it = in.find("cmos.weekday-skew"); it != in.end()) {
        unsigned skew = 0;
        // Checked in the wider type before the cast: 256 would otherwise narrow to 0 and pass.
        if (!parseWhole(it->second, skew) || skew > 6) {
            return std::nullopt;
        }
        cmos.weekdaySkew = static_cast<uint8_t>(skew);
    }
    return cmos;
}

std::optional<DriverReply> KbioDevice::dispatch(BoardServerState& state, DeviceRequest& request,
                                                const PendingRequest& pending) {
    // Power requests are recognised first and do not reach the switch. The wait is handled here
    // because it needs the pending request, which handleKbioRequest() is not given.
    if (isPowerRequest(request.code)) {
        return handlePowerRequest(state.board.power, request.code, request.input, pending);
    }
    switch (request.code) {
        case IOCTL_KBIO_WAIT_ERROR_EVENT:
            return state.board.errorEvents.wait(pending);
        case IOCTL_KBIO_CANCEL_ERROR_EVENT:
            state.board.errorEvents.cancelWaits();
            return DriverReply{};
        default:
            return handleKbioRequest(state.board, request.code, request.input,
                                     request.outputCapacity);
    }
}

void KbioDevice::cancel(BoardServerState& state, const PendingRequest& pending) {
    // Which of the two holds the request is not known here, so both are told.
    state.board.errorEvents.forget(pending);
    state.board.power.forgetWait(pending.connection(), pending.requestId());
}

bool KbioDevice::requestMayWrite(const DeviceRequest& request) const {
    return kbioRequestMayWrite(request.code, request.input);
}

std::string KbioDevice::keptStateMark(const BoardServerState& state) const {
    // Everything saveState() writes: the CMOS (a few hundred bytes), the parameter record and the
    // power-on table as they are, and the flash by its stamp instead of its megabyte.
    const Cmos::Snapshot cmos = state.board.cmos.snapshot();
    const BoardFirmware& firmware = state.board.firmware;
    const std::vector<uint8_t>& powerOn = firmware.powerOn.bytes();
    const uint64_t powerOnSize = powerOn.size();
    std::string mark;
    const auto append = [&mark](const void* bytes, size_t size) {
        mark.append(static_cast<const char*>(bytes), size);
    };
    // Appended field by field, not as a whole Snapshot, whose padding bytes could differ between
    // equal states.
    append(cmos.standard.data(), cmos.standard.size());
    append(cmos.extended.data(), cmos.extended.size());
    append(&cmos.clockOffsetSeconds, sizeof cmos.clockOffsetSeconds);
    append(&cmos.weekdaySkew, sizeof cmos.weekdaySkew);
    append(firmware.parameters.data(), firmware.parameters.size());
    // The table can vary in length; its size goes first so that the bytes after it cannot be
    // mistaken for part of it.
    append(&powerOnSize, sizeof powerOnSize);
    append(powerOn.data(), powerOn.size());
    const uint64_t flash = firmware.flash.stamp();
    append(&flash, sizeof flash);
    return mark;
}

void KbioDevice::saveState(const BoardServerState& state, StateSection& out) const {
    saveCmosSection(state.board.cmos.snapshot(), out);
    saveFirmwareSection(state.board.firmware, out);
}

bool KbioDevice::restoreState(BoardServerState& state, const StateSection& in, std::string& error) {
    const std::optional<Cmos::Snapshot> cmos = restoreCmosSection(in);
    if (!cmos) {
        error = "the KBIODD section holds no valid CMOS";
        return false;
    }
    // The CMOS is parsed first but applied last: a firmware failure returns with the board
    // unchanged, and no check follows this one.
    if (!restoreFirmwareSection(in, state.board.firmware)) {
        error = "the KBIODD section holds a malformed flash block or parameter record";
        return false;
    }
    state.board.cmos.restore(*cmos);
    return true;
}

// Resets the kept state only; present_ stays as the control channel set it.
void KbioDevice::reset(BoardServerState& state) {
    state.board.cmos.reset();
    state.board.firmware.reset();
}

}  // namespace sentrim::board
