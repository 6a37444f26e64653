#include "duzi_device.h"

#include "duzi_driver.h"

namespace sentrim::board {

std::optional<DriverReply> DuziDevice::dispatch(BoardServerState& state, DeviceRequest& request,
                                                const PendingRequest&) {
    return handleWatchdogRequest(state.board.watchdog, request);
}

}  // namespace sentrim::board
