// One ioctl on an open device, started again when a signal interrupts it before it ran.
#pragma once

#include <sys/ioctl.h>

#include <cerrno>

namespace sentrim::hostd {

// The ioctl's result; -1 with errno set on failure (never EINTR).
inline int uninterruptedIoctl(int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace sentrim::hostd
