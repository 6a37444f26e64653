// A system-wide named lock: an exclusive flock on a file under the run directory. The kernel
// releases it when its holder dies, so a crashed process never wedges the others.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sentrim::platform {

class SystemLock {
  public:
    // Locks "<root>/run/<name>.lock", creating it if needed. Without a timeout it waits as long
    // as the lock is held; with one it gives up after that time. Check locked() afterwards.
    explicit SystemLock(const std::string& name,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    ~SystemLock();
    SystemLock(const SystemLock&) = delete;
    SystemLock& operator=(const SystemLock&) = delete;

    bool locked() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace sentrim::platform
