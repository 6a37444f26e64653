/*
 * Connects the KBIODD driver to the simulator: requests go to the driver's handler with the whole
 * board, and the CMOS is written to and read from text keys in the state section. Restoring parses
 * everything into a separate snapshot first and hands it to the board only when all of it is
 * valid, so a bad section leaves the CMOS as it was.
 */
#include "kbio_device.h"

#include <algorithm>
#include <vector>

#include "kbio_driver.h"
#include "text_fields.h"

namespace boardsim {

namespace {

std::string bankText(const std::array<uint8_t, 128>& bytes) {
    std::string text;
    appendHex(text, bytes);
    return text;
}

// Succeeds only for exactly 128 bytes, that is 256 hex digits. The bytes are decoded into a
// temporary, so a missing key, bad digit or wrong length leaves the bank unchanged.
bool parseBank(const StateSection& in, const char* key, std::array<uint8_t, 128>& bank) {
    const auto it = in.find(key);
    std::vector<uint8_t> bytes;
    if (it == in.end() || !parseHexBytes(it->second, bytes) || bytes.size() != bank.size()) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), bank.begin());
    return true;
}

}  // namespace

void saveCmosSection(const Cmos::Snapshot& cmos, StateSection& out) {
    out["cmos.standard"] = bankText(cmos.standard);
    out["cmos.extended"] = bankText(cmos.extended);
    out["cmos.clock-offset"] = std::to_string(cmos.clockOffsetSeconds);
    out["cmos.weekday-skew"] = std::to_string(int{cmos.weekdaySkew});
}

std::optional<Cmos::Snapshot> restoreCmosSection(const StateSection& in) {
    Cmos::Snapshot cmos;
    if (!parseBank(in, "cmos.standard", cmos.standard) ||
        !parseBank(in, "cmos.extended", cmos.extended)) {
        return std::nullopt;
    }
    // Both banks are required, but this key and the weekday skew may be missing, in which case the
    // snapshot keeps its initial value. A key that is present must parse, or the whole restore
    // fails.
    if (const auto it = in.find("cmos.clock-offset");
        it != in.end() && !parseWhole(it->second, cmos.clockOffsetSeconds)) {
        return std::nullopt;
    }
    if (const auto it = in.find("cmos.weekday-skew"); it != in.end()) {
        unsigned skew = 0;
        // The range is tested before the cast to eight bits; otherwise 256 would turn into 0 and
        // pass.
        if (!parseWhole(it->second, skew) || skew > 6) {
            return std::nullopt;
        }
        cmos.weekdaySkew = static_cast<uint8_t>(skew);
    }
    return cmos;
}

std::optional<DriverReply> KbioDevice::dispatch(SimulatorState& state, DeviceRequest& request,
                                                const PendingRequest&) {
    return handleKbioRequest(state.board, request.code, request.input, request.outputCapacity);
}

bool KbioDevice::requestMayWrite(uint32_t code) const {
    return kbioRequestMayWrite(code);
}

void KbioDevice::saveState(const SimulatorState& state, StateSection& out) const {
    saveCmosSection(state.board.cmos.snapshot(), out);
}

bool KbioDevice::restoreState(SimulatorState& state, const StateSection& in, std::string& error) {
    const std::optional<Cmos::Snapshot> cmos = restoreCmosSection(in);
    // On failure the error text is set and the function returns before the board is touched.
    if (!cmos) {
        error = "the KBIODD section holds no valid CMOS";
        return false;
    }
    state.board.cmos.restore(*cmos);
    return true;
}

void KbioDevice::reset(SimulatorState& state) {
    state.board.cmos.reset();
}

}  // namespace boardsim
