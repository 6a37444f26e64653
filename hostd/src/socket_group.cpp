#include "socket_group.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "sysfs_files.h"

namespace sentrim::hostd {

namespace {

bool setGroupAndMode(const std::string& path, gid_t group, mode_t mode, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        error = "will not give " + path + " to its group: it is a link";
        return false;
    }
    if (::fchownat(AT_FDCWD, path.c_str(), static_cast<uid_t>(-1), group, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        ::fchmodat(AT_FDCWD, path.c_str(), mode, 0) != 0) {
        error = "cannot give " + path + " to its group: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool shareWithGroup(const std::string& root, const std::string& group, std::string& error) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        error = "no group " + group;
        return false;
    }
    const gid_t gid = found->gr_gid;
    const std::string dev = root + "/dev";
    if (!setGroupAndMode(dev, gid, 0750, error) ||
        !setGroupAndMode(root + "/run", gid, 01770, error)) {
        return false;
    }
    for (const std::string& name : directoryNames(dev)) {
        struct stat st {};
        const std::string path = dev + "/" + name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            !setGroupAndMode(path, gid, 0660, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace sentrim::hostd
