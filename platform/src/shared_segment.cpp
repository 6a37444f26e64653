#include "sentrim/platform/shared_segment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sentrim/platform/root.h"
#include "sentrim/platform/safe_files.h"
#include "sentrim/platform/unix_socket.h"

namespace sentrim::platform {

namespace {

bool lockFile(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

std::unique_ptr<SharedSegment> SharedSegment::attach(const std::string& name, size_t size) {
    const std::string directory = runPath("");
    std::string problem;
    if (size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    if (!prepareTrustedDirectory(directory.substr(0, directory.size() - 1), problem)) {
        return nullptr;
    }
    // A separate guard file serialises attaching, so that the step from the exclusive lock of
    // the first attacher to its shared lock cannot let a second process zero the block again.
    const int guard = openTrustedFile(runPath(name + ".attach"), O_RDWR | O_CREAT, 0660, problem);
    if (guard < 0) {
        return nullptr;
    }
    const int fd = openTrustedFile(runPath(name), O_RDWR | O_CREAT, 0660, problem);
    if (fd < 0 || !lockFile(guard, LOCK_EX)) {
        closeQuietly(fd);
        closeQuietly(guard);
        return nullptr;
    }
    bool zeroed = false;
    bool ok = true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody else is attached: start from zero bytes.
        zeroed = true;
        ok = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    } else {
        struct stat st {};
        ok = ::fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= size ||
                                       ::ftruncate(fd, static_cast<off_t>(size)) == 0);
    }
    ok = ok && lockFile(fd, LOCK_SH);
    void* data = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    const int error = errno;
    closeQuietly(guard);  // releases the guard's lock
    if (data == MAP_FAILED) {
        closeQuietly(fd);
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<SharedSegment>(new SharedSegment(fd, data, size, zeroed));
}

SharedSegment::~SharedSegment() {
    ::munmap(data_, size_);
    ::close(fd_);
}

}  // namespace sentrim::platform
