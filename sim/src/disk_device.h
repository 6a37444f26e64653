// The PhysicalDriveN device entry: the driver of drive N (disk_driver.h), present while the board
// has a disk in that slot, the machine's own (Board::hostDisks) or a simulated one. The disks are
// not non-volatile memory: nothing is kept.
#pragma once

#include "device_entry.h"

namespace boardsim {

class DiskDevice : public DeviceEntry {
  public:
    explicit DiskDevice(unsigned drive) : drive_(drive) {}

    std::string name() const override { return "PhysicalDrive" + std::to_string(drive_); }
    bool present(const SimulatorState& state) const override {
        return state.board.hostDisks.at(drive_) != nullptr ||
               state.board.disks.at(drive_).has_value();
    }
    std::optional<DriverReply> dispatch(SimulatorState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override;

  private:
    unsigned drive_;
};

}  // namespace boardsim
