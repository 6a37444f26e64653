/*
 * Passes control requests to the board's watchdog and, at power-up, starts that watchdog as the
 * firmware's parameter record asks. Both paths attach the backing before anything else, so a
 * change to the watchdog reaches the device that follows it. The power-up path builds the whole
 * setting on the model and offers it to the backing once; a refusal leaves the watchdog stopped.
 */
#include "duzi_device.h"

#include <cstring>

#include "boot_watchdog.h"
#include "duzi_driver.h"

namespace sentrim::board {

std::optional<DriverReply> DuziDevice::dispatch(BoardServerState& state, DeviceRequest& request,
                                                const PendingRequest&) {
    if (backing_ != nullptr) {
        state.board.watchdog.setBacking(backing_);
    }
    return handleWatchdogRequest(state.board.watchdog, request);
}

std::string DuziDevice::powerUp(BoardServerState& state) {
    if (backing_ != nullptr) {
        state.board.watchdog.setBacking(backing_);
    }
    // The line is empty when the record leaves the watchdog off; a time out of range gives a line
    // and leaves the model untouched.
    const BootWatchdog setting = bootWatchdog(state.board.firmware.parameters);
    const std::string time = std::to_string(setting.seconds) + " s";
    switch (setting.outcome) {
        case BootWatchdog::Outcome::kOff:
            return {};
        case BootWatchdog::Outcome::kTooShort:
            return "the firmware watchdog is not started: its time, " + time +
                   ", is below the shortest it takes (" +
                   std::to_string(BootWatchdog::kMinSeconds) + " s)";
        case BootWatchdog::Outcome::kTooLong:
            return "the firmware watchdog is not started: its time, " + time +
                   ", is above the longest it takes (" + std::to_string(BootWatchdog::kMaxSeconds) +
                   " s)";
        case BootWatchdog::Outcome::kStart:
            break;
    }
    BoardWatchdog& watchdog = state.board.watchdog;
    Watchdog& model = watchdog.model();
    // The board has just come up: whatever ran before it went off ends here.
    watchdog.settle();
    model.reset();
    model.setPrescaler(static_cast<uint32_t>(Watchdog::Prescaler::k1kHz));
    model.setMode(static_cast<uint32_t>(Watchdog::Mode::kWatchdog));
    model.setOutputEnable(1);
    model.setPreloads(setting.preload1, setting.preload2);
    // Comes last, so the countdown starts with the prescaler and preloads just set.
    model.enable(watchdog.now());
    if (const int refused = watchdog.follow(); refused != 0) {
        // Undoes the start made on the model, since the device does not follow it.
        model.reset();
        watchdog.settle();
        return "the firmware watchdog is not started: its time, " + time +
               ", cannot be kept by the watchdog device (" + std::strerror(refused) + ")";
    }
    watchdog.settle();
    return "the firmware started the watchdog: the board is reset in " + time +
           " unless the watchdog is pinged or stopped through DUZI1";
}

}  // namespace sentrim::board
