// Thin wrappers over Unix stream sockets: the only place of the project's libraries that talks
// to the socket API directly. Every function reports failure through errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace sentrim::platform {

// A connected stream socket to `path`, or -1.
int connectUnixSocket(const std::string& path);

// A listening socket bound at `path` (a stale socket file there is replaced), or -1.
int listenUnixSocket(const std::string& path, int backlog = 16);

// Sends all `size` bytes; false on error (EPIPE when the peer is gone). Never raises SIGPIPE.
bool sendAll(int fd, const void* data, size_t size);

// Sends all `size` bytes (at least one) with the descriptor `passed` attached to the first of
// them (SCM_RIGHTS); the receiver gets its own copy of the descriptor. False on error.
bool sendAllWithDescriptor(int fd, const void* data, size_t size, int passed);

// Descriptors that arrive with the bytes of one receive, at most this many.
inline constexpr size_t kMaxReceivedDescriptors = 4;

// One recvmsg() that retries on EINTR and also takes the descriptors sent with the bytes (made
// close-on-exec). Up to kMaxReceivedDescriptors are stored in `received` and their count in
// `receivedCount`; the caller owns and must close them. Descriptors beyond that, or cut off by
// the kernel, are closed here. Returns as receiveSome().
ssize_t receiveSomeWithDescriptors(int fd, void* data, size_t size,
                                   int (&received)[kMaxReceivedDescriptors], size_t& receivedCount);

// One recv() that retries on EINTR: the count read, 0 at end of stream, -1 on error.
ssize_t receiveSome(int fd, void* data, size_t size);

// The user id of the peer of a connected Unix socket, or -1.
long peerUserId(int fd);

// Closes `fd` if it is not negative, keeping errno.
void closeQuietly(int fd);

}  // namespace sentrim::platform
