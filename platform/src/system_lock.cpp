/*
 * Takes an exclusive flock on a file in the run directory in the constructor and keeps it until
 * the object is destroyed. Without a timeout the call blocks; with one it polls until the
 * deadline. fd_ is set only when the lock was obtained, and a descriptor that failed to get it is
 * closed at once.
 */
#include "sentrim/platform/system_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "sentrim/platform/root.h"
#include "sentrim/platform/safe_files.h"
#include "sentrim/platform/unix_socket.h"

namespace sentrim::platform {

SystemLock::SystemLock(const std::string& name, std::optional<std::chrono::milliseconds> timeout)
    : path_(runPath(name + ".lock")) {
    const std::string directory = runPath("");
    // Drops the trailing slash of runPath(""), which would make the directory check follow a link.
    if (!prepareTrustedDirectory(directory.substr(0, directory.size() - 1), problem_)) {
        return;
    }
    const int fd = openTrustedFile(path_, O_RDWR | O_CREAT, 0660, problem_);
    if (fd < 0) {
        return;
    }
    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                  : std::chrono::steady_clock::time_point{};
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        // flock has no timed form: a timed wait polls it with a short back-off.
        if (::flock(fd, timeout ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) {
            fd_ = fd;
            outcome_ = Outcome::kLocked;
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            problem_ = path_ + ": " + std::strerror(errno);
            break;
        }
        // Checked after an attempt, so a timeout of 0 still tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome_ = Outcome::kHeldByAnother;
            break;
        }
        std::this_thread::sleep_for(pause);
        // The pauses run 200, 400 and so on to 6400, then stay at 10000 microseconds.
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    closeQuietly(fd);
}

SystemLock::~SystemLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor releases the flock
    }
}

}  // namespace sentrim::platform
