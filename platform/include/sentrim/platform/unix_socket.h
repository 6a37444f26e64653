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

// One recv() that retries on EINTR: the count read, 0 at end of stream, -1 on error.
ssize_t receiveSome(int fd, void* data, size_t size);

// The user id of the peer of a connected Unix socket, or -1.
long peerUserId(int fd);

// Closes `fd` if it is not negative, keeping errno.
void closeQuietly(int fd);

}  // namespace sentrim::platform
