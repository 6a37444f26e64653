#include "firmware_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>

#include "sentrim/platform/root.h"
#include "sentrim/platform/safe_files.h"

namespace sentrim::kbio {

namespace {

// The lock file this process keeps open: for one root, opened by one process (a forked child
// shares its parent's open file, and with it the parent's flock, so it opens its own).
struct LockFile {
    std::string root;
    pid_t owner = -1;
    int descriptor = -1;
};

// Whose turn it is among the threads of this process: one at a time, waiting at most until a
// deadline.
class ProcessTurn {
  public:
    bool take(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!free_.wait_until(lock, deadline, [this] { return !taken_; })) {
            return false;
        }
        taken_ = true;
        return true;
    }

    void give() {
        {
            std::lock_guard lock(mutex_);
            taken_ = false;
        }
        free_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false;
};

ProcessTurn& processTurn() {
    static auto* turn = new ProcessTurn;
    return *turn;
}

LockFile& lockFile() {
    static auto* file = new LockFile;
    return *file;
}

// The open lock file of the current root; -1 with `error` set when it cannot be had safely.
// Called with the process's turn held.
int currentLockFile(int& error) {
    LockFile& file = lockFile();
    std::string root = platform::rootDirectory();
    const pid_t self = ::getpid();
    if (file.descriptor >= 0 && file.root == root && file.owner == self) {
        return file.descriptor;
    }
    if (file.descriptor >= 0) {
        ::close(file.descriptor);
        file.descriptor = -1;
    }
    std::string problem;
    const std::string directory = platform::runPath("");
    if (!platform::prepareTrustedDirectory(directory.substr(0, directory.size() - 1), problem)) {
        error = errno != 0 ? errno : EACCES;
        return -1;
    }
    const int descriptor =
        platform::openTrustedFile(platform::runPath(std::string(kFirmwareLockName) + ".lock"),
                                  O_RDWR | O_CREAT, 0660, problem);
    if (descriptor < 0) {
        error = errno != 0 ? errno : EACCES;
        return -1;
    }
    file = LockFile{std::move(root), self, descriptor};
    return descriptor;
}

}  // namespace

std::unique_ptr<FirmwareLock> FirmwareLock::acquire(std::chrono::milliseconds wait, int& error) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    if (!processTurn().take(deadline)) {
        error = ETIMEDOUT;
        return nullptr;
    }
    std::unique_ptr<FirmwareLock> lock(new FirmwareLock);
    lock->turn_ = true;
    const int descriptor = currentLockFile(error);
    if (descriptor < 0) {
        return nullptr;
    }
    int rc;
    do {
        rc = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        lock->lockedDescriptor_ = descriptor;
        return lock;
    }
    if (errno != EWOULDBLOCK) {
        error = errno;
        return nullptr;
    }
    // Another process holds it: wait for it as any system-wide lock is waited for.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    lock->waited_.emplace(kFirmwareLockName, std::max(left, std::chrono::milliseconds(0)));
    switch (lock->waited_->outcome()) {
        case platform::SystemLock::Outcome::kLocked:
            return lock;
        case platform::SystemLock::Outcome::kHeldByAnother:
            error = ETIMEDOUT;
            break;
        case platform::SystemLock::Outcome::kUnavailable:
            error = errno != 0 ? errno : EACCES;
            break;
    }
    return nullptr;
}

FirmwareLock::~FirmwareLock() {
    if (lockedDescriptor_ >= 0) {
        ::flock(lockedDescriptor_, LOCK_UN);
    }
    waited_.reset();
    // The turn ends last: the next thread of this process may then lock the file again.
    if (turn_) {
        processTurn().give();
    }
}

}  // namespace sentrim::kbio
