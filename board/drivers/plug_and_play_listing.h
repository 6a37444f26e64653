// The board's plug-and-play devices, listed in the registry stand-in the way the platform records
// the devices it has found, so that a driver installer finds them there: one key per PCI function
//
//   SYSTEM\CurrentControlSet\Enum\PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssssss&REV_rr\BUS_bb&SLOT_dd&FUNC_f
//
// with the values HardwareID and CompatibleIDs (multi-strings, most specific first),
// LocationInformation ("PCI bus B, device D, function F") and Present (DWORD 1). The listing is
// written when the board server starts; values other than these four (a driver binding an installer
// recorded, say) are left as they are.
#pragma once

#include <string>
#include <vector>

#include "pci_bus.h"

namespace sentrim::board {

inline constexpr const char* kPciEnumerationKey = "SYSTEM\\CurrentControlSet\\Enum\\PCI";

struct PlugAndPlayDevice {
    std::string key;  // below kPciEnumerationKey: "<device id>\<instance>"
    std::vector<std::string> hardwareIds;
    std::vector<std::string> compatibleIds;
    std::string location;
};

// What the listing records for every present function of `pci`.
std::vector<PlugAndPlayDevice> plugAndPlayDevices(const PciBus& pci);

// Writes the listing into the registry below `root`. False with `error` set when a key or value
// cannot be written.
bool writePlugAndPlayListing(const PciBus& pci, const std::string& root, std::string& error);

}  // namespace sentrim::board
