#include "sg_io_transport.h"

#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>

#include "device_ioctl.h"

namespace sentrim::hostd {

PassThroughOutcome SgIoTransport::run(const AtaPassThroughCommand& command,
                                      std::span<uint8_t, kPassThroughSectorSize> sector) {
    // The kernel does not write into the command block; the header only lacks a const pointer.
    AtaPassThroughCommand::Bytes block = command.bytes();
    std::array<uint8_t, kSenseBufferSize> sense{};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = SG_DXFER_FROM_DEV;
    header.cmd_len = static_cast<unsigned char>(block.size());
    header.mx_sb_len = static_cast<unsigned char>(sense.size());
    header.dxfer_len = static_cast<unsigned int>(sector.size());
    header.dxferp = sector.data();
    header.cmdp = block.data();
    header.sbp = sense.data();
    header.timeout = static_cast<unsigned int>(timeout_.count());

    PassThroughOutcome outcome;
    const int result = uninterruptedIoctl(device_.get(), SG_IO, &header);
    if (result < 0) {
        outcome.error = errno;
        return outcome;
    }
    outcome.status = header.status;
    outcome.hostStatus = header.host_status;
    outcome.driverStatus = header.driver_status;
    const size_t senseLength = std::min<size_t>(header.sb_len_wr, sense.size());
    outcome.sense.assign(sense.begin(), sense.begin() + static_cast<ptrdiff_t>(senseLength));
    const size_t missing = header.resid > 0 ? static_cast<size_t>(header.resid) : 0;
    outcome.transferred = sector.size() - std::min(missing, sector.size());
    return outcome;
}

}  // namespace sentrim::hostd
