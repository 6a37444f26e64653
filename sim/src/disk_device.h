// The PhysicalDriveN device entry: the driver of drive N (disk_driver.h), present while the board
// has a disk in that slot, the machine's own (Board::hostDisks) or a simulated one. The disks are
// not non-volatile memory: nothing is kept. A machine's disk answers on its own worker thread
// (disk_worker.h) and its reply is handed back to the loop; a simulated disk answers at once.
#pragma once

#include <functional>
#include <memory>

#include "device_entry.h"
#include "disk_worker.h"

namespace boardsim {

class DiskDevice : public DeviceEntry {
  public:
    // Runs a task on the simulator's loop thread, from any thread, without waiting.
    using Post = std::function<void(std::function<void()>)>;

    DiskDevice(unsigned drive, Post post) : drive_(drive), post_(std::move(post)) {}

    std::string name() const override { return "PhysicalDrive" + std::to_string(drive_); }
    bool present(const SimulatorState& state) const override {
        return state.board.hostDisks.at(drive_) != nullptr ||
               state.board.disks.at(drive_).has_value();
    }
    std::optional<DriverReply> dispatch(SimulatorState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override;

  private:
    unsigned drive_;
    Post post_;
    // The machine disk's worker, made with its first request.
    std::unique_ptr<DiskWorker> worker_;
};

}  // namespace boardsim
