// Which of a machine's disks are served, and in what order: the whole disks the kernel lists
// under <sysfs>/block, or the devices the configuration names.
//
// Found in sysfs, in this order:
//   1. SCSI disks "sd*" (SATA disks, and SAS disks behind their adapters), by kernel name in the
//      kernel's own order (sda ... sdz, sdaa ...). Skipped: partitions (a "partition" file),
//      removable media ("removable" is 1), and SCSI devices that are not disks ("device/type" other
//      than 0, direct access, or 14, simplified direct access).
//   2. NVMe namespaces "nvme<C>n<N>" by controller, then namespace number. Skipped: partitions
//      ("nvme0n1p1") and the hidden per-path nodes of multipath ("nvme0c0n1").
// Nothing else is a candidate: loop, ram, zram, dm, md, virtio and optical devices are skipped.
// Each is opened as /dev/<name>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sentrim::hostd {

enum class DiskKind {
    kAta,   // ATA commands through SCSI pass-through
    kNvme,  // NVMe admin commands
};

struct DiskCandidate {
    std::string name;        // the kernel name ("sda", "nvme0n1") or the configured device's
    std::string devicePath;  // the device to open
    DiskKind kind = DiskKind::kAta;
    uint64_t sectors = 0;  // 512-byte sectors by sysfs "size"; 0 when unknown
};

// Whether kernel name `a` sorts before `b`: runs of digits compare as numbers, runs of letters by
// length first, then alphabetically (so sdz comes before sdaa, nvme2n1 before nvme10n1).
bool kernelNameBefore(const std::string& a, const std::string& b);

// The whole disks under `sysfsRoot`/block, in the order above, each opened from `deviceRoot`.
std::vector<DiskCandidate> findDisks(const std::string& sysfsRoot,
                                     const std::string& deviceRoot = "/dev");

// The disks to serve: the configuration's list in its order when there is one (`configured`),
// else the whole disks found under `sysfsRoot`/block.
std::vector<DiskCandidate> chosenDisks(const std::optional<std::vector<std::string>>& configured,
                                       const std::string& sysfsRoot);

// A disk the configuration names by its path (such as /dev/disk/by-id/...): the kind and size come
// from the device it resolves to ("nvme*" is NVMe, anything else ATA).
DiskCandidate configuredDisk(const std::string& path, const std::string& sysfsRoot);

}  // namespace sentrim::hostd
