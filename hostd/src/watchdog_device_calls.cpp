/*
 * Forwards each watchdog operation to its system call and hands failures back as errno values in
 * the result, so callers need not read errno; close() reports nothing.
 */
#include "watchdog_device_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "device_ioctl.h"

namespace sentrim::hostd {

int SystemWatchdogCalls::pathStatus(const std::string& path, struct stat& out) {
    return ::lstat(path.c_str(), &out) == 0 ? 0 : errno;
}

int SystemWatchdogCalls::open(const std::string& path) {
    int fd = -1;
    do {
        // O_NOFOLLOW makes the open fail if the path's last component is a link, even one put
        // there after pathStatus() looked.
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : -errno;
}

int SystemWatchdogCalls::status(int fd, struct stat& out) {
    return ::fstat(fd, &out) == 0 ? 0 : errno;
}

int SystemWatchdogCalls::ioctl(int fd, unsigned long request, void* argument) {
    return uninterruptedIoctl(fd, request, argument) == 0 ? 0 : errno;
}

int SystemWatchdogCalls::write(int fd, const void* bytes, size_t length) {
    const auto* next = static_cast<const char*>(bytes);
    // A write may take fewer bytes than asked, so the loop goes on from the first unwritten one;
    // length 0 makes no call.
    while (length > 0) {
        const ssize_t written = ::write(fd, next, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

void SystemWatchdogCalls::close(int fd) {
    ::close(fd);  // the descriptor is gone whatever close() answers
}

}  // namespace sentrim::hostd
