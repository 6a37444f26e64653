#include "duzi_device.h"

#include "duzi_driver.h"

namespace sentrim::board {

std::optional<DriverReply> DuziDevice::dispatch(BoardServerState& state, DeviceRequest& request,
                                                const PendingRequest&) {
    if (backing_ != nullptr) {
        state.board.watchdog.setBacking(backing_);
    }
    return handleWatchdogRequest(state.board.watchdog, request);
}

}  // namespace sentrim::board
