// The machine's disks bound to the drive slots PhysicalDrive0-5: each candidate
// (disk_enumeration.h) is opened and asked for its IDENTIFY data once at start; those that answer
// take the slots in order, with no gap (the library stops listing drives at the first slot without
// a device). A disk that cannot be opened or does not answer (a SAS or SCSI disk that speaks no
// ATA, a USB bridge without pass-through) is skipped with its reason, as are disks past the sixth.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk_enumeration.h"
#include "disk_source.h"

namespace sentrim::hostd {

// Every disk command ends within this time, well inside the library's 30 s request deadline.
inline constexpr std::chrono::milliseconds kDiskCommandTimeout{10'000};

using DiskSlots =
    std::array<std::shared_ptr<sentrim::board::DiskSource>, sentrim::board::kDriveSlots>;

struct BoundDisk {
    unsigned slot = 0;
    DiskCandidate disk;
    std::string model;  // from its IDENTIFY data
};

struct SkippedDisk {
    DiskCandidate disk;
    std::string reason;
};

struct HostDisks {
    DiskSlots slots;
    std::vector<BoundDisk> bound;
    std::vector<SkippedDisk> skipped;
};

// Opens one candidate as a drive's source; null with `error` set when it cannot be opened.
using DiskOpener = std::function<std::shared_ptr<sentrim::board::DiskSource>(const DiskCandidate&,
                                                                             std::string& error)>;

HostDisks bindDisks(const std::vector<DiskCandidate>& candidates, const DiskOpener& open);

// The opener for the machine's own devices: the path must be a block or character device, opened
// read-only (O_RDONLY | O_NONBLOCK | O_CLOEXEC); ATA disks are read through SG_IO, NVMe disks
// through the admin ioctl, each command bounded by kDiskCommandTimeout.
std::shared_ptr<sentrim::board::DiskSource> openMachineDisk(const DiskCandidate& disk,
                                                            std::string& error);

}  // namespace sentrim::hostd
