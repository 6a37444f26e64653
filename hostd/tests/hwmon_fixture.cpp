#include "hwmon_fixture.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sentrim::hostd::testing {

void writeSysfsFile(const std::string& sysfsRoot, const std::string& path,
                    const std::string& contents) {
    const std::filesystem::path file = std::filesystem::path(sysfsRoot) / path;
    std::filesystem::create_directories(file.parent_path());
    if (contents == "<dir>") {
        std::filesystem::create_directories(file);
        return;
    }
    std::ofstream out(file, std::ios::trunc);
    out << contents << "\n";
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeHwmonTree(const std::string& sysfsRoot, const std::vector<FixtureChip>& chips) {
    for (const FixtureChip& chip : chips) {
        const std::string folder =
            "class/hwmon/" + chip.id + (chip.inDeviceFolder ? "/device/" : "/");
        writeSysfsFile(sysfsRoot, folder + "name", chip.name);
        for (const auto& [file, contents] : chip.files) {
            writeSysfsFile(sysfsRoot, folder + file, contents);
        }
    }
}

}  // namespace sentrim::hostd::testing
