// The DUZI1 device entry: the watchdog driver (duzi_driver.h) on the board, present
// unless the control channel took it away. The watchdog keeps nothing across runs.
#pragma once

#include "device_entry.h"

namespace sentrim::board {

class DuziDevice : public DeviceEntry {
  public:
    static constexpr const char* kName = "DUZI1";

    std::string name() const override { return kName; }
    bool present(const BoardServerState& state) const override {
        return state.board.watchdog.present;
    }
    std::optional<DriverReply> dispatch(BoardServerState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override;
};

}  // namespace sentrim::board
