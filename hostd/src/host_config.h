// sentrim-hwd's configuration file (JSON; every key optional, unknown keys and a key given twice
// in one object are errors so that a misspelt or repeated permission is never silently off):
//   {
//     "sensors": {                       reading key (sensor_mapping.h) -> its channel
//       "processor-temperature": "coretemp/Package id 0",
//       "rail-1": {"channel": "nct6775/in1", "multiplier": 6.0},
//       "rail-2": "none"                 no channel: the request fails
//     },
//     "allow": {                         requests that change the machine; all false by default
//       "port-writes": false, "cmos-writes": false, "power-off": false,
//       "power-management": false, "physical-memory-writes": false
//     },
//     "disks": ["/dev/disk/by-id/ata-...", "/dev/nvme0n1"],
//                                        the disks for PhysicalDrive0-5 in this order, in place of
//                                        the ones found in sysfs ([]: no disk is served)
//     "socket-group": "sentrim",         the device sockets' group (members may use them)
//     "state-directory": "/var/lib/sentrim-hwd",
//     "watchdog": "/dev/watchdog0",      the device behind DUZI1 (absent: no watchdog is served)
//     "kernel-check-interval": 5         seconds between checks of the kernel's error reports
//                                        (memory error counts, hwmon alarms): 1 to 3600
//   }
// A reading the file does not name keeps the automatic mapping's channel.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hwmon_tree.h"
#include "request_permissions.h"
#include "sensor_mapping.h"

namespace sentrim::hostd {

inline constexpr std::chrono::seconds kDefaultKernelCheckInterval{5};
inline constexpr std::chrono::seconds kLongestKernelCheckInterval{3600};

struct ChannelChoice {
    std::optional<std::string> channel;  // "CHIP/CHANNEL"; empty: "none"
    double multiplier = 1.0;
};

struct HostConfig {
    std::map<std::string, ChannelChoice> sensors;
    Permissions permissions;
    std::string socketGroup;
    std::optional<std::string> stateDirectory;
    // Absolute device paths; empty: the disks found in sysfs.
    std::optional<std::vector<std::string>> disks;
    // The absolute path of the machine's watchdog device that backs DUZI1; none: no DUZI1.
    std::optional<std::string> watchdog;
    // How often the kernel's error reports are read. The memory controllers' counts only grow,
    // and a hwmon alarm stays on while its reading is out of bounds (many chips latch it until it
    // is read), so a longer interval delays an event but loses none.
    std::chrono::seconds kernelCheckInterval{kDefaultKernelCheckInterval};
};

// False with `error` set for text that is not a valid configuration.
bool parseHostConfig(const std::string& text, HostConfig& config, std::string& error);
// Reads and parses a regular file of at most 1 MiB.
bool loadHostConfig(const std::string& path, HostConfig& config, std::string& error);

// The automatic mapping with the configuration's choices laid over it; a choice naming a channel
// the machine lacks leaves its reading without one and adds a line to `problems`.
SensorMapping configuredMapping(const std::vector<HwmonChip>& chips, const HostConfig& config,
                                std::vector<std::string>& problems);

}  // namespace sentrim::hostd
