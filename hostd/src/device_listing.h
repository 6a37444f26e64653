// What `sentrim-hwd --list` prints: the sensor chips found, how each board reading is mapped
// (with its value now), the disks and their drive slots, the clock, the PCI functions, the
// kernel's error sources and the watchdog devices (which one backs DUZI1).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host_disks.h"
#include "hwmon_sensors.h"
#include "hwmon_tree.h"
#include "watchdog_class.h"

namespace sentrim::hostd {

struct ListingFacts {
    std::string sysfsRoot;
    std::vector<HwmonChip> chips;
    const HwmonSensors* sensors = nullptr;
    std::vector<std::string> problems;  // configuration choices that found no channel
    const HostDisks* disks = nullptr;
    std::string disksFrom;  // where the disks were found, for the heading
    std::string rtcPath;
    bool rtcReadable = false;
    size_t pciFunctions = 0;
    size_t memoryControllers = 0;
    size_t alarmFiles = 0;
    std::vector<WatchdogClassEntry> watchdogs;
    std::optional<std::string> watchdogPath;  // the configured device
    std::string watchdogProblem;              // why the configured device cannot be used
};

std::string deviceListing(const ListingFacts& facts);

}  // namespace sentrim::hostd
