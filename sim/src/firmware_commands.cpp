/*
 * Lists the driver-held areas or changes the status forced on a firmware function. The two status
 * forms differ in length, four words to stop forcing and five to start, and a line that fits
 * neither form gets the usage text without touching the board.
 */
#include "firmware_commands.h"

#include <cstdio>

namespace boardsim {

namespace {

constexpr const char* kUsage =
    "usage: firmware status FUNCTION STATUS once|always | firmware status FUNCTION off | "
    "firmware areas";

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The 64-bit value is range-checked before it is narrowed, so -1 and 4294967296 fail instead of
// wrapping.
bool word32(const std::string& text, uint32_t& out) {
    int64_t value = 0;
    if (!parseNumber(text, value) || value < 0 || value > 0xFFFFFFFF) {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

CommandResult executeFirmwareCommand(Board& board, const std::vector<std::string>& w) {
    if (w.size() == 2 && w[1] == "areas") {
        CommandResult result;
        for (const DriverAreas::AreaInfo& area : board.areas.list()) {
            result.lines.push_back("handle=" + hex32(area.handle) +
                                   " address=" + hex32(area.address) + " size=" + hex32(area.size));
        }
        return result;
    }
    uint32_t function = 0;
    if (w.size() == 4 && w[1] == "status" && word32(w[2], function) && w[3] == "off") {
        // Turning the override off is passed on as status 0, which is why the five-word form below
        // refuses 0 as a status to force.
        board.firmware.forceStatus(function, 0, false);
        return {};
    }
    uint32_t status = 0;
    if (w.size() == 5 && w[1] == "status" && word32(w[2], function) && word32(w[3], status) &&
        status != 0 && (w[4] == "once" || w[4] == "always")) {
        board.firmware.forceStatus(function, status, w[4] == "once");
        return {};
    }
    return commandFailure(kUsage);
}

}  // namespace boardsim
