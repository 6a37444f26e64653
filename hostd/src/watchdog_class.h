// The machine's watchdog devices as sysfs lists them (SYSFS/class/watchdog/watchdogN): each one's
// device number, identity (the text WDIOC_GETSUPPORT answers) and time-out range, read without
// opening the device (opening it would arm it), and the check that a configured path is one of
// them: a character device, not a link, whose device number the class lists.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watchdog_device_calls.h"

namespace sentrim::hostd {

struct WatchdogClassEntry {
    std::string name;  // watchdog0
    dev_t device = 0;
    std::optional<std::string> identity;
    // Seconds; absent when the kernel does not say.
    std::optional<int64_t> minTimeout;
    std::optional<int64_t> maxTimeout;
    std::optional<int64_t> timeout;
    // The kernel will not stop this watchdog once it runs, not even on a magic close.
    bool nowayout = false;
};

// Every entry under SYSFS/class/watchdog with a readable device number, in name order.
std::vector<WatchdogClassEntry> scanWatchdogClass(const std::string& sysfsRoot);

// The entry whose device number is `device`; nullopt when none is.
std::optional<WatchdogClassEntry> watchdogWithNumber(const std::vector<WatchdogClassEntry>& all,
                                                     dev_t device);

// Checks `path` without opening it: it must be a character device (a link is refused) of the
// watchdog class. The entry, or nullopt with `error` set.
std::optional<WatchdogClassEntry> checkWatchdogPath(WatchdogDeviceCalls& calls,
                                                    const std::string& path,
                                                    const std::string& sysfsRoot,
                                                    std::string& error);

}  // namespace sentrim::hostd
