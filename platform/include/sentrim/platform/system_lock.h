// A system-wide named lock: an exclusive flock on a file under the run directory. The kernel
// releases it when its holder dies, so a crashed process never wedges the others.
//
// The run directory must be trusted and the lock file is opened without following links and
// must belong to this user or root (safe_files.h): another user cannot plant a link there, nor
// hold a lock file of their own against a process of this user.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sentrim::platform {

// The lock that every read-modify-write of the firmware's parameter record holds from its read to
// its write back (libsnt's setters, libkbio's KBIO_InitBiosParameter), so that no two of them
// interleave and undo each other's change. It is always taken before libkbio's firmware lock and
// never while that one is held, so the two cannot deadlock.
inline constexpr const char* kParameterRecordLockName = "parameter-record";
// Long enough for the change before to make its two firmware operations, each of which may wait
// up to two minutes for the firmware lock.
inline constexpr std::chrono::milliseconds kParameterRecordLockWait{240'000};

class SystemLock {
  public:
    enum class Outcome {
        kLocked,         // this object holds the lock
        kHeldByAnother,  // someone else held it for the whole wait
        kUnavailable,    // the lock file cannot be made or opened safely; see problem()
    };

    // Locks "<root>/run/<name>.lock", creating it if needed. Without a timeout it waits as long
    // as the lock is held; with one it gives up after that time. Check outcome() afterwards.
    explicit SystemLock(const std::string& name,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    ~SystemLock();
    SystemLock(const SystemLock&) = delete;
    SystemLock& operator=(const SystemLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    Outcome outcome() const { return outcome_; }
    // For kUnavailable: what went wrong, naming the file or directory.
    const std::string& problem() const { return problem_; }
    // The lock file's path.
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::kUnavailable;
    std::string path_;
    std::string problem_;
};

}  // namespace sentrim::platform
