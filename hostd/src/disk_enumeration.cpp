/*
 * Turns sysfs entries or configured paths into an ordered list of disk candidates, each with a
 * name, a device path, a kind and a size. chosenDisks picks the route: findDisks filters the block
 * directory through kindOf and sorts with kernelNameBefore, while configuredDisk takes a named
 * path and derives the rest from what it resolves to. Both routes get the size from sectorsOf. No
 * disk is opened here, so a candidate may still turn out to be unusable.
 */
#include "disk_enumeration.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

#include "sysfs_files.h"

namespace sentrim::hostd {

namespace {

constexpr int64_t kScsiDirectAccess = 0x00;
constexpr int64_t kScsiSimplifiedDirectAccess = 0x0E;

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The next run of digits or of non-digits from `at`.
std::string_view nextRun(std::string_view text, size_t at) {
    const bool digits = isDigit(text[at]);
    size_t end = at;
    while (end < text.size() && isDigit(text[end]) == digits) {
        ++end;
    }
    return text.substr(at, end - at);
}

// "nvme<C>n<N>" and nothing more.
bool isNvmeNamespace(const std::string& name) {
    size_t at = 4;
    // Advances the shared position past a run of digits and fails if there was none. The tests
    // below thus depend on their left-to-right order.
    const auto digits = [&] {
        const size_t start = at;
        while (at < name.size() && isDigit(name[at])) {
            ++at;
        }
        return at > start;
    };
    // The prefix test comes first, so position 4 is within the name. In "nvme0c0n1" the digits end
    // at 'c' where 'n' is needed; in "nvme0n1p1" the position stops at 'p', short of the end.
    return name.rfind("nvme", 0) == 0 && digits() && at < name.size() && name[at++] == 'n' &&
           digits() && at == name.size();
}

bool isScsiDiskName(const std::string& name) {
    return name.size() > 2 && name.rfind("sd", 0) == 0 &&
           std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Gives the kind of a served disk, or nothing for an entry to skip. Missing "removable" or "type"
// files do not exclude a disk; only a value that was read can. NVMe namespaces return before those
// two tests.
std::optional<DiskKind> kindOf(const std::string& blockDirectory, const std::string& name) {
    if (readAttributeText(blockDirectory + "/partition")) {
        return std::nullopt;
    }
    if (isNvmeNamespace(name)) {
        return DiskKind::kNvme;
    }
    if (!isScsiDiskName(name) || readAttributeInteger(blockDirectory + "/removable") == 1) {
        return std::nullopt;
    }
    const std::optional<int64_t> type = readAttributeInteger(blockDirectory + "/device/type");
    if (type && *type != kScsiDirectAccess && *type != kScsiSimplifiedDirectAccess) {
        return std::nullopt;
    }
    return DiskKind::kAta;
}

// Folds a missing, unreadable, zero or negative size into 0, the value for unknown.
uint64_t sectorsOf(const std::string& blockDirectory) {
    const std::optional<int64_t> size = readAttributeInteger(blockDirectory + "/size");
    return size && *size > 0 ? static_cast<uint64_t>(*size) : 0;
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Walks both names run by run and decides at the first pair that differs. Equal names give false
// both ways, as a sort comparison must.
bool kernelNameBefore(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::string_view left = nextRun(a, i);
        const std::string_view right = nextRun(b, j);
        if (isDigit(left[0]) && isDigit(right[0])) {
            // Numbers: drop leading zeros, then the longer is larger.
            const std::string_view l =
                left.substr(std::min(left.find_first_not_of('0'), left.size()));
            const std::string_view r =
                right.substr(std::min(right.find_first_not_of('0'), right.size()));
            if (l.size() != r.size()) {
                return l.size() < r.size();
            }
            if (l != r) {
                return l < r;
            }
        } else if (left.size() != right.size() && isDigit(left[0]) == isDigit(right[0])) {
            return left.size() < right.size();
        } else if (left != right) {
            return left < right;
        }
        // Each side moves by its own run length, because equal numbers such as "01" and "1" can
        // differ in width.
        i += left.size();
        j += right.size();
    }
    // At least one name is used up here; the one with less left goes first, so "nvme0" precedes
    // "nvme0n1".
    return a.size() - i < b.size() - j;
}

std::vector<DiskCandidate> findDisks(const std::string& sysfsRoot, const std::string& deviceRoot) {
    const std::string block = sysfsRoot + "/block";
    std::vector<DiskCandidate> disks;
    for (const std::string& name : directoryNames(block)) {
        const std::string directory = block + "/" + name;
        if (const std::optional<DiskKind> kind = kindOf(directory, name)) {
            disks.push_back({name, deviceRoot + "/" + name, *kind, sectorsOf(directory)});
        }
    }
    // Kind outranks name, which puts the ATA disks ahead of the NVMe ones. Names that compare
    // equal keep their directory order.
    std::stable_sort(disks.begin(), disks.end(),
                     [](const DiskCandidate& a, const DiskCandidate& b) {
                         if (a.kind != b.kind) {
                             return a.kind == DiskKind::kAta;
                         }
                         return kernelNameBefore(a.name, b.name);
                     });
    return disks;
}

DiskCandidate configuredDisk(const std::string& path, const std::string& sysfsRoot) {
    DiskCandidate disk;
    disk.devicePath = path;
    char resolved[PATH_MAX];
    // Follows symbolic links so that the last component is the kernel's name, which the kind and
    // the size lookup rely on. If resolving fails, the path stays as configured and the kind is
    // judged from its own last component.
    if (::realpath(path.c_str(), resolved) != nullptr) {
        disk.devicePath = resolved;
    }
    disk.name = lastComponent(disk.devicePath);
    disk.kind = disk.name.rfind("nvme", 0) == 0 ? DiskKind::kNvme : DiskKind::kAta;
    // An NVMe name that is not a whole namespace, such as "nvme0", keeps the size at 0.
    if (disk.kind == DiskKind::kAta || isNvmeNamespace(disk.name)) {
        disk.sectors = sectorsOf(sysfsRoot + "/block/" + disk.name);
    }
    return disk;
}

std::vector<DiskCandidate> chosenDisks(const std::optional<std::vector<std::string>>& configured,
                                       const std::string& sysfsRoot) {
    // An absent list means searching sysfs, but a list that is present and empty means no disks at
    // all. Configured entries skip the filters of kindOf, and repeated paths stay repeated.
    if (!configured) {
        return findDisks(sysfsRoot);
    }
    std::vector<DiskCandidate> disks;
    for (const std::string& path : *configured) {
        disks.push_back(configuredDisk(path, sysfsRoot));
    }
    return disks;
}

}  // namespace sentrim::hostd
