/*
 * Opens a Unix listening socket at a path and takes it away again. Opening first probes the path
 * with a connection, then listens on PATH.new and renames that file over PATH once its flags and
 * mode are set. Closing removes the file before the descriptor, so no new client finds a socket
 * that refuses it.
 */
#include "listening_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sentrim/platform/unix_socket.h"

namespace sentrim::board {

namespace platform = sentrim::platform;

namespace {

// Enough for a burst of clients connecting at once; the kernel caps it at somaxconn.
constexpr int kBacklog = 128;

bool servedByAnother(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return false;
    }
    // A connection that succeeds proves a live listener; it is closed at once, as only the answer
    // matters.
    const int fd = platform::connectUnixSocket(path);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

int openListeningSocket(const std::string& path, unsigned mode, std::string& error) {
    if (servedByAnother(path)) {
        error = path + " is served by another process";
        return -1;
    }
    const std::string binding = path + ".new";
    const int fd = platform::listenUnixSocket(binding, kBacklog);
    if (fd < 0) {
        error = "cannot listen on " + binding + ": " + std::strerror(errno);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::chmod(binding.c_str(), mode) != 0 || ::rename(binding.c_str(), path.c_str()) != 0) {
        // The message is built before the clean-up, which could change errno.
        error = "cannot set up " + path + ": " + std::strerror(errno);
        platform::closeQuietly(fd);
        ::unlink(binding.c_str());
        return -1;
    }
    return fd;
}

void closeListeningSocket(int fd, const std::string& path) {
    ::unlink(path.c_str());
    platform::closeQuietly(fd);
}

}  // namespace sentrim::board
