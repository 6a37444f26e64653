/*
 * Routes a drive's request to the disk in its slot. A host disk comes first: the request goes to a
 * worker, made on first use, and stays pending until the worker's reply is posted back. Otherwise
 * an instant disk answers before dispatch() returns.
 */
#include "disk_device.h"

#include "disk_driver.h"

namespace sentrim::board {

std::optional<DriverReply> DiskDevice::dispatch(BoardServerState& state, DeviceRequest& request,
                                                const PendingRequest& pending) {
    if (const std::shared_ptr<DiskSource>& hostDisk = state.board.hostDisks.at(drive_)) {
        if (!worker_) {
            worker_ = std::make_unique<DiskWorker>(hostDisk, drive_);
        }
        worker_->submit(request.code, {request.input.begin(), request.input.end()},
                        request.outputCapacity, [post = post_, pending](const DriverReply& reply) {
                            // complete() belongs on the loop thread, so the callback only posts a
                            // task; `pending` and the reply are captured by value because
                            // dispatch() may have returned long before.
                            post([pending, reply] { pending.complete(reply); });
                        });
        return std::nullopt;
    }
    DiskSource* disk =
        state.board.instantDisks != nullptr ? state.board.instantDisks->disk(drive_) : nullptr;
    // A disk detached while its socket is being taken down no longer answers.
    if (disk == nullptr) {
        return DriverReply::failure(kStatusRefused);
    }
    return handleDiskRequest(*disk, drive_, request.code, request.input, request.outputCapacity);
}

}  // namespace sentrim::board
