#include "host_disks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "nvme_disk_source.h"
#include "nvme_ioctl_transport.h"
#include "sata_disk_source.h"
#include "sentrim/platform/byte_order.h"
#include "sg_io_transport.h"

namespace sentrim::hostd {

namespace {

std::string modelOf(const sentrim::board::AtaSector& identify) {
    sentrim::board::IdentifyWords words{};
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = platform::loadLe16(identify.data() + 2 * i);
    }
    return sentrim::board::identifyString(words, sentrim::board::kModelFirstWord,
                                          sentrim::board::kModelLength);
}

}  // namespace

HostDisks bindDisks(const std::vector<DiskCandidate>& candidates, const DiskOpener& open) {
    HostDisks disks;
    unsigned slot = 0;
    for (const DiskCandidate& candidate : candidates) {
        if (slot == sentrim::board::kDriveSlots) {
            disks.skipped.push_back({candidate, "no free drive slot (at most 6 disks are served)"});
            continue;
        }
        std::string error;
        std::shared_ptr<sentrim::board::DiskSource> source = open(candidate, error);
        if (!source) {
            disks.skipped.push_back({candidate, error});
            continue;
        }
        const std::optional<sentrim::board::AtaSector> identify = source->identifySector();
        if (!identify) {
            disks.skipped.push_back({candidate, "does not answer IDENTIFY"});
            continue;
        }
        disks.bound.push_back({slot, candidate, modelOf(*identify)});
        disks.slots[slot++] = std::move(source);
    }
    return disks;
}

std::shared_ptr<sentrim::board::DiskSource> openMachineDisk(const DiskCandidate& disk,
                                                            std::string& error) {
    platform::UniqueDescriptor device(
        ::open(disk.devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (!device) {
        error = "cannot be opened: " + std::string(std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(device.get(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))) {
        error = "not a block or character device";
        return nullptr;
    }
    if (disk.kind == DiskKind::kNvme) {
        return std::make_shared<NvmeDiskSource>(
            std::make_unique<NvmeIoctlTransport>(std::move(device), kDiskCommandTimeout),
            disk.sectors);
    }
    return std::make_shared<SataDiskSource>(
        std::make_unique<SgIoTransport>(std::move(device), kDiskCommandTimeout));
}

}  // namespace sentrim::hostd
