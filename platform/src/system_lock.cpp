#include "sentrim/platform/system_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "sentrim/platform/root.h"
#include "sentrim/platform/unix_socket.h"

namespace sentrim::platform {

SystemLock::SystemLock(const std::string& name, std::optional<std::chrono::milliseconds> timeout) {
    const std::string directory = runPath("");
    if (!makeDirectories(directory.substr(0, directory.size() - 1))) {
        return;
    }
    const std::string path = runPath(name + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) {
        return;
    }
    if (!timeout) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            fd_ = fd;
        } else {
            closeQuietly(fd);
        }
        return;
    }
    // flock has no timed form: poll it with a short back-off until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + *timeout;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(pause);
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
