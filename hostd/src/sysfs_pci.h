// The machine's PCI functions as the board's PCI configuration space: each function under
// SYSFS/bus/pci/devices (named DDDD:BB:DD.F) in domain 0, with the configuration bytes its
// `config` file gives (256 for root; an unprivileged reader gets the first 64, the rest reads 0).
// Read once at start; nothing can be written (every write mask is clear).
#pragma once

#include <string>

#include "pci_bus.h"

namespace sentrim::hostd {

sentrim::board::PciBus readSysfsPci(const std::string& sysfsRoot);

}  // namespace sentrim::hostd
