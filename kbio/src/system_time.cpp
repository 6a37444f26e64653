/*
 * Sets the system clock and manages the capability this needs, one thread at a time. A caller
 * first enables the privilege, then sets the time, then disables the privilege on the same thread.
 * Only a capability that was raised here is dropped again.
 */
#include "system_time.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <optional>

namespace sentrim::kbio {

namespace {

struct Capabilities {
    // Process id 0 addresses the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

// Capabilities are spread over 32-bit words: CAP_SYS_TIME is 25, giving word 0 and bit 25.
constexpr unsigned kWord = CAP_SYS_TIME / 32;
constexpr __u32 kBit = 1u << (CAP_SYS_TIME % 32);

bool readCapabilities(Capabilities& caps) {
    return ::syscall(SYS_capget, &caps.header, caps.data) == 0;
}

bool writeCapabilities(Capabilities& caps) {
    return ::syscall(SYS_capset, &caps.header, caps.data) == 0;
}

class HostSystemTime final : public SystemTime {
  public:
    bool enablePrivilege() override {
        raised_ = false;
        Capabilities caps;
        if (!readCapabilities(caps)) {
            return false;
        }
        if ((caps.data[kWord].effective & kBit) != 0) {
            // Already effective before this call, so `raised_` stays false and disablePrivilege()
            // will leave it alone.
            return true;
        }
        if ((caps.data[kWord].permitted & kBit) == 0) {
            return false;
        }
        caps.data[kWord].effective |= kBit;
        raised_ = writeCapabilities(caps);
        return raised_;
    }

    bool disablePrivilege() override {
        if (!raised_) {
            return true;
        }
        // Read again so that writing back changes just this one bit and keeps the thread's other
        // current capabilities.
        Capabilities caps;
        if (!readCapabilities(caps)) {
            return false;
        }
        caps.data[kWord].effective &= ~kBit;
        if (!writeCapabilities(caps)) {
            return false;
        }
        // Cleared only after success, so a failed drop can be tried again.
        raised_ = false;
        return true;
    }

    void setLocalTime(const LocalTime& time) override {
        const std::optional<std::time_t> seconds = platform::localMoment(time);
        if (!seconds) {
            // A time that yields no moment leaves the clock unchanged.
            return;
        }
        const timespec now{*seconds, 0};
        ::clock_settime(CLOCK_REALTIME, &now);
    }

  private:
    // Capabilities belong to a thread: what this thread raised.
    static thread_local bool raised_;
};

thread_local bool HostSystemTime::raised_ = false;

}  // namespace

SystemTime& hostSystemTime() {
    static HostSystemTime instance;
    return instance;
}

}  // namespace sentrim::kbio
