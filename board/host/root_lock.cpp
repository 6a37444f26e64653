/*
 * Takes a lock file for a root without waiting and keeps its descriptor open for the object's
 * lifetime, since closing it gives the lock up. The process id is written only once the lock is
 * held; a caller that loses reads it for its message.
 */
#include "root_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sentrim/platform/safe_files.h"

namespace sentrim::board {

namespace platform = sentrim::platform;

RootLock::~RootLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RootLock::acquire(const std::string& root, std::string& error) {
    const std::string directory = root + "/run";
    if (!platform::prepareTrustedDirectory(directory, error)) {
        return false;
    }
    const std::string path = directory + "/boardsim.lock";
    // Opened without O_TRUNC: a caller that then fails to get the lock must leave the holder's
    // process id readable.
    const int fd = platform::openTrustedFile(path, O_RDWR | O_CREAT, 0644, error);
    if (fd < 0) {
        return false;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int lockError = errno;
        if (lockError == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            std::string pid = n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
            // Keeps the leading digits: "1234\n" gives "1234". An empty file gives an empty
            // string, and the message then names no process.
            pid = pid.substr(0, pid.find_first_not_of("0123456789"));
            error = "another boardsim" + (pid.empty() ? "" : " (process " + pid + ")") +
                    " already serves " + root + "; stop it first";
        } else {
            error = "cannot lock " + path + ": " + std::strerror(lockError);
        }
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || !platform::writeAll(fd, pid.data(), pid.size())) {
        // The lock holds all the same; only the message of a second board server is poorer.
    }
    fd_ = fd;
    return true;
}

}  // namespace sentrim::board
