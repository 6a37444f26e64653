// The DUZI1 device entry: the watchdog driver (duzi_driver.h) on the board, present
// unless the control channel took it away, with a backing device (duzi_backing.h) when the board
// is served from a machine's hardware. The watchdog keeps nothing across runs; when the board
// comes up, the firmware starts it if the parameter record asks for that (boot_watchdog.h).
#pragma once

#include "device_entry.h"

namespace sentrim::board {

class DuziDevice : public DeviceEntry {
  public:
    static constexpr const char* kName = "DUZI1";

    // `backing`, when not null, follows the board's watchdog from the first request on, or from
    // the firmware's start of it; it must outlive the board server.
    explicit DuziDevice(DuziBacking* backing = nullptr) : backing_(backing) {}

    std::string name() const override { return kName; }
    bool present(const BoardServerState& state) const override {
        return state.board.watchdog.present;
    }
    std::optional<DriverReply> dispatch(BoardServerState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override;
    // Starts the watchdog when the parameter record asks for it. A watchdog the record asks for
    // and the backing cannot follow stays stopped; the line says so.
    std::string powerUp(BoardServerState& state) override;

  private:
    DuziBacking* const backing_;
};

}  // namespace sentrim::board
