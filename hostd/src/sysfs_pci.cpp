/*
 * Builds a PCI bus model by taking the device directory's names in sorted order, parsing each into
 * its numbers and copying that function's configuration bytes; an entry that fails a step is
 * skipped.
 */
#include "sysfs_pci.h"

#include <algorithm>
#include <cstdio>

#include "sysfs_files.h"

namespace sentrim::hostd {

sentrim::board::PciBus readSysfsPci(const std::string& sysfsRoot) {
    const std::string devices = sysfsRoot + "/bus/pci/devices";
    sentrim::board::PciBus bus;
    for (const std::string& name : directoryNames(devices)) {
        unsigned domain = 0, busNumber = 0, device = 0, function = 0;
        int consumed = 0;
        // %n stores how far the parse got without adding to the count of 4: "0000:00:1f.2" uses up
        // its 12 characters, while a name with more after the function digit is skipped.
        if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%n", &domain, &busNumber, &device, &function,
                        &consumed) != 4 ||
            static_cast<size_t>(consumed) != name.size() || domain != 0 || device > 31 ||
            function > 7) {
            continue;
        }
        const auto bytes = readAttributeBytes(devices + "/" + name + "/config",
                                              sentrim::board::PciBus::kConfigSize);
        if (!bytes || bytes->empty()) {
            continue;
        }
        sentrim::board::PciBus::ConfigSpace space;
        std::copy(bytes->begin(), bytes->end(), space.bytes.begin());
        bus.addFunction(static_cast<uint8_t>(busNumber), static_cast<uint8_t>(device),
                        static_cast<uint8_t>(function), space);
    }
    return bus;
}

}  // namespace sentrim::hostd
