#include "disk_device.h"

#include "disk_driver.h"

namespace boardsim {

std::optional<DriverReply> DiskDevice::dispatch(SimulatorState& state, DeviceRequest& request,
                                                const PendingRequest&) {
    if (const std::shared_ptr<DiskSource>& hostDisk = state.board.hostDisks.at(drive_)) {
        return handleDiskRequest(*hostDisk, drive_, request.code, request.input,
                                 request.outputCapacity);
    }
    const std::optional<AtaDisk>& disk = state.board.disks.at(drive_);
    // A disk detached while its socket is being taken down no longer answers.
    if (!disk) {
        return DriverReply::failure(kStatusRefused);
    }
    return handleDiskRequest(*disk, drive_, request.code, request.input, request.outputCapacity);
}

}  // namespace boardsim
