// The PhysicalDriveN device entry: the driver of drive N (disk_driver.h), present while the board
// has a disk in that slot, one that takes time (Board::hostDisks, a machine's own) or one that
// answers at once (Board::instantDisks, a model in memory). The disks are not non-volatile memory:
// nothing is kept. A disk that takes time answers on its own worker thread (disk_worker.h) and its
// reply is handed back to the loop; an instant disk answers on the loop.
#pragma once

#include <functional>
#include <memory>

#include "device_entry.h"
#include "disk_worker.h"

namespace sentrim::board {

class DiskDevice : public DeviceEntry {
  public:
    // Runs a task on the board server's loop thread, from any thread, without waiting.
    using Post = std::function<void(std::function<void()>)>;

    DiskDevice(unsigned drive, Post post) : drive_(drive), post_(std::move(post)) {}

    std::string name() const override { return "PhysicalDrive" + std::to_string(drive_); }
    bool present(const BoardServerState& state) const override {
        return state.board.hasDisk(drive_);
    }
    std::optional<DriverReply> dispatch(BoardServerState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override;

  private:
    unsigned drive_;
    Post post_;
    // The machine disk's worker, made with its first request.
    std::unique_ptr<DiskWorker> worker_;
};

}  // namespace sentrim::board
