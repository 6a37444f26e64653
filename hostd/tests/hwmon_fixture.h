// Sensor trees in the kernel's hwmon layout, written under a temporary sysfs root for a test.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sentrim::hostd::testing {

struct FixtureChip {
    std::string id;    // "hwmon0"
    std::string name;  // the driver's name
    // file name -> contents, such as {"temp1_input", "45000"}; a content of "<dir>" makes a
    // directory in the file's place (a file that cannot be read).
    std::vector<std::pair<std::string, std::string>> files;
    bool inDeviceFolder = false;  // the older layout: the files in hwmonN/device
};

// Writes the chips under `sysfsRoot`/class/hwmon.
void writeHwmonTree(const std::string& sysfsRoot, const std::vector<FixtureChip>& chips);
// Writes (or replaces) one file below `sysfsRoot`, making its folders.
void writeSysfsFile(const std::string& sysfsRoot, const std::string& path,
                    const std::string& contents);

}  // namespace sentrim::hostd::testing
