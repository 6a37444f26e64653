/*
 * Connects and listens on Unix stream sockets, moves bytes and descriptors over them and tells
 * which user is at the other end. sendAllWithDescriptor() and receiveSomeWithDescriptors() are the
 * two ends of handing over a descriptor, which travels as ancillary data beside ordinary bytes.
 * Calls interrupted by a signal are repeated when connecting, sending and receiving. Failure paths
 * close through closeQuietly(), so the caller still sees the errno of the call that failed.
 */
#include "sentrim/platform/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sentrim::platform {

namespace {

// A new stream socket (close-on-exec) and the address of `path` in `address`; -1 when the path
// does not fit an address (ENAMETOOLONG) or no socket can be made.
int newSocketFor(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The comparison leaves room for the closing NUL: with the 108 bytes of Linux, 107 characters
    // fit.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

}  // namespace

int connectUnixSocket(const std::string& path) {
    sockaddr_un address{};
    const int fd = newSocketFor(path, address);
    if (fd < 0) {
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        closeQuietly(fd);
        return -1;
    }
    return fd;
}

// A socket file left from an earlier run would make bind() fail with EADDRINUSE, so the name is
// removed first.
int listenUnixSocket(const std::string& path, int backlog) {
    sockaddr_un address{};
    const int fd = newSocketFor(path, address);
    if (fd < 0) {
        return -1;
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        closeQuietly(fd);
        return -1;
    }
    return fd;
}

// After false, part of the data may already have gone out, so the stream cannot simply be used for
// a retry.
bool sendAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t receiveSome(int fd, void* data, size_t size) {
    ssize_t n;
    do {
        n = ::recv(fd, data, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool sendAllWithDescriptor(int fd, const void* data, size_t size, int passed) {
    // On a stream socket ancillary data needs at least one ordinary byte to travel with.
    if (size == 0 || passed < 0) {
        errno = EINVAL;
        return false;
    }
    iovec vector{const_cast<void*>(data), size};
    // The CMSG macros treat this buffer as a cmsghdr, hence the alignment. CMSG_SPACE includes the
    // padding after the data, while the CMSG_LEN stored below does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passed, sizeof(int));
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return false;
    }
    // The descriptor went with the first byte; the rest follows as plain bytes.
    const auto* rest = static_cast<const uint8_t*>(data) + n;
    return sendAll(fd, rest, size - static_cast<size_t>(n));
}

// The caller owns the first `receivedCount` entries of `received` and must close them. The count
// is 0 on failure.
ssize_t receiveSomeWithDescriptors(int fd, void* data, size_t size,
                                   int (&received)[kMaxReceivedDescriptors],
                                   size_t& receivedCount) {
    receivedCount = 0;
    iovec vector{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxReceivedDescriptors)];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC marks the descriptors as they arrive, so a program started by another
        // thread cannot inherit them in between.
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return n;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
            header->cmsg_len < CMSG_LEN(0)) {
            continue;
        }
        // cmsg_len covers header and data; with 4-byte ints, 8 bytes of data are 2 descriptors.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed;
            // Copied bytewise, so the data need not be aligned for an int.
            std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
            if (receivedCount < kMaxReceivedDescriptors) {
                received[receivedCount++] = passed;
            } else {
                // The descriptor is already open in this process, so one without room in the array
                // would leak.
                closeQuietly(passed);
            }
        }
    }
    return n;
}

// The kernel records these credentials when the connection is made; a later change of the peer's
// user does not show.
long peerUserId(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return -1;
    }
    return static_cast<long>(credentials.uid);
}

// A negative descriptor is ignored, so error paths may pass one that was never opened.
void closeQuietly(int fd) {
    if (fd >= 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
}

}  // namespace sentrim::platform
