/*
 * Builds the registry entries of the board's PCI functions from their configuration space and
 * writes them below a given root. plugAndPlayDevices() only reads the bus and composes the
 * strings; writePlugAndPlayListing() stores them, one key per function, and stops at the first
 * write that fails.
 */
#include "plug_and_play_listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sentrim/platform/registry.h"

namespace sentrim::board {

namespace {

// Upper-case hexadecimal, `digits` wide.
std::string hex(uint32_t value, int digits) {
    // Room for eight digits and the terminator, the most a 32-bit value needs. `digits` is a
    // minimum width: shorter values get leading zeros (0x1A with 4 gives 001A), longer ones are
    // not cut.
    char text[9];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

}  // namespace

std::vector<PlugAndPlayDevice> plugAndPlayDevices(const PciBus& pci) {
    std::vector<PlugAndPlayDevice> devices;
    for (const PciBus::Address& at : pci.functions()) {
        const auto read = [&](uint8_t offset, int width) {
            return pci.readConfig(at.bus, at.device, at.function, offset, width);
        };
        const std::string vendor = "PCI\\VEN_" + hex(read(PciBus::kVendorId, 2), 4);
        const std::string device = vendor + "&DEV_" + hex(read(PciBus::kDeviceId, 2), 4);
        // The subsystem's own ID precedes its vendor's: ID 0x1234 of vendor 0xABCD gives
        // SUBSYS_1234ABCD.
        const std::string subsystem = "&SUBSYS_" + hex(read(PciBus::kSubsystemId, 2), 4) +
                                      hex(read(PciBus::kSubsystemVendorId, 2), 4);
        const std::string revision = "&REV_" + hex(read(PciBus::kRevision, 1), 2);
        const std::string classCode =
            "CC_" + hex(read(PciBus::kClass, 1), 2) + hex(read(PciBus::kSubclass, 1), 2);
        // Class 0x0C, subclass 0x03 and interface 0x30 give CC_0C0330, beside the shorter CC_0C03.
        const std::string fullClassCode = classCode + hex(read(PciBus::kProgIf, 1), 2);

        PlugAndPlayDevice listed;
        // substr(4) drops the leading "PCI\", which kPciEnumerationKey already ends with. Bus,
        // slot and function keep the keys of two identical cards apart.
        listed.key = device.substr(4) + subsystem + revision + "\\BUS_" + hex(at.bus, 2) +
                     "&SLOT_" + hex(at.device, 2) + "&FUNC_" + hex(at.function, 1);
        listed.hardwareIds = {device + subsystem + revision, device + subsystem,
                              device + "&" + fullClassCode, device + "&" + classCode};
        // These leave out the subsystem, then the device, then the vendor, so that a driver for a
        // whole class can still match.
        listed.compatibleIds = {device + revision,        device, vendor + "&" + fullClassCode,
                                vendor + "&" + classCode, vendor, "PCI\\" + fullClassCode,
                                "PCI\\" + classCode};
        // Decimal here, hexadecimal in the key: device 31 is SLOT_1F there.
        listed.location = "PCI bus " + std::to_string(at.bus) + ", device " +
                          std::to_string(at.device) + ", function " + std::to_string(at.function);
        devices.push_back(std::move(listed));
    }
    return devices;
}

bool writePlugAndPlayListing(const PciBus& pci, const std::string& root, std::string& error) {
    const sentrim::platform::Registry registry(root);
    for (const PlugAndPlayDevice& device : plugAndPlayDevices(pci)) {
        const std::string key = std::string(kPciEnumerationKey) + "\\" + device.key;
        // The chain ends at the first failure. Present comes last, so a new key gets it only once
        // the other three values are written. Devices listed before a failure stay in the
        // registry.
        if (!registry.writeMultiString(key, "HardwareID", device.hardwareIds) ||
            !registry.writeMultiString(key, "CompatibleIDs", device.compatibleIds) ||
            !registry.writeString(key, "LocationInformation", device.location) ||
            !registry.writeDword(key, "Present", 1)) {
            error = "cannot list the plug-and-play device " + key + " in the registry under " +
                    root + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace sentrim::board
