// The system-wide firmware lock: an exclusive flock on "<root>/run/kbio.firmware.lock", the same
// file and the same kind of lock as platform::SystemLock, which the kernel drops when its holder
// dies. Threads of one process take turns first (a flock does not tell the threads of one
// process apart). The lock file stays open in the process, so an uncontended
// lock costs two flock calls; only when another process holds it does a SystemLock wait for it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "sentrim/platform/system_lock.h"

namespace sentrim::kbio {

// The lock's name, for every firmware operation (the clock's included).
inline constexpr const char* kFirmwareLockName = "kbio.firmware";

class FirmwareLock {
  public:
    // Held on return; null with `error` set (ETIMEDOUT when another holder kept it for the whole
    // wait, or the error of making or opening the lock file).
    static std::unique_ptr<FirmwareLock> acquire(std::chrono::milliseconds wait, int& error);

    ~FirmwareLock();  // releases
    FirmwareLock(const FirmwareLock&) = delete;
    FirmwareLock& operator=(const FirmwareLock&) = delete;

  private:
    FirmwareLock() = default;

    bool turn_ = false;                           // this holder has the process's turn
    int lockedDescriptor_ = -1;                   // the process's lock file, flocked by this holder
    std::optional<platform::SystemLock> waited_;  // or the lock a contended acquisition waited for
};

}  // namespace sentrim::kbio
