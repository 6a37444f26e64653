// What `sentrim-hwd --list` prints: the sensor chips found, how each board reading is mapped
// (with its value now), the clock, the PCI functions and the kernel's error sources.
#pragma once

#include <string>
#include <vector>

#include "hwmon_sensors.h"
#include "hwmon_tree.h"

namespace sentrim::hostd {

struct ListingFacts {
    std::string sysfsRoot;
    std::vector<HwmonChip> chips;
    const HwmonSensors* sensors = nullptr;
    std::vector<std::string> problems;  // configuration choices that found no channel
    std::string rtcPath;
    bool rtcReadable = false;
    size_t pciFunctions = 0;
    size_t memoryControllers = 0;
    size_t alarmFiles = 0;
};

std::string deviceListing(const ListingFacts& facts);

}  // namespace sentrim::hostd
