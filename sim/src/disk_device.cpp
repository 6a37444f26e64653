/*
 * Answers a request to one drive by one of two paths: a machine disk's request goes to a worker
 * thread and is completed later, a simulated disk's is answered within the call. The machine disk
 * wins when the slot holds both.
 */
#include "disk_device.h"

#include "disk_driver.h"

namespace boardsim {

std::optional<DriverReply> DiskDevice::dispatch(SimulatorState& state, DeviceRequest& request,
                                                const PendingRequest& pending) {
    if (const std::shared_ptr<DiskSource>& hostDisk = state.board.hostDisks.at(drive_)) {
        if (!worker_) {
            worker_ = std::make_unique<DiskWorker>(hostDisk, drive_);
        }
        // The input is copied because the worker can still need it after this call returns. The
        // callback owns copies of the post function and the pending handle, and completes the
        // request on the loop thread, not on the worker's.
        worker_->submit(request.code, {request.input.begin(), request.input.end()},
                        request.outputCapacity, [post = post_, pending](const DriverReply& reply) {
                            post([pending, reply] { pending.complete(reply); });
                        });
        return std::nullopt;
    }
    const std::optional<AtaDisk>& disk = state.board.disks.at(drive_);
    // A disk detached while its socket is being taken down no longer answers.
    if (!disk) {
        return DriverReply::failure(kStatusRefused);
    }
    return handleDiskRequest(*disk, drive_, request.code, request.input, request.outputCapacity);
}

}  // namespace boardsim
