/*
 * Passes each request straight to the watchdog handler, which replies at once, so the pending
 * handle goes unused.
 */
#include "duzi_device.h"

#include "duzi_driver.h"

namespace boardsim {

std::optional<DriverReply> DuziDevice::dispatch(SimulatorState& state, DeviceRequest& request,
                                                const PendingRequest&) {
    return handleWatchdogRequest(state.board.watchdog, request);
}

}  // namespace boardsim
