/*
 * Routes each port access in a fixed order: the whole-register PCI address latch, the PCI data
 * window, ports created by setPort, and finally a split into single bytes. The byte handlers hold
 * the CMOS pairs and the thermal registers. Index and address latches persist between calls, so a
 * caller selects a CMOS byte or PCI register first and then uses the data port. CMOS and PCI
 * contents stay in their own models, which is why a reset here leaves them alone.
 */
#include "port_space.h"

namespace sentrim::board {

namespace {

bool validWidth(int width) {
    return width == 1 || width == 2 || width == 4;
}

// Width 4 is separate because shifting a 32-bit value by 32 is undefined. Width 2 gives (1 << 16)
// - 1 = 0xFFFF.
uint32_t widthMask(int width) {
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

bool isPciDataPort(uint16_t port) {
    return port >= PortSpace::kPciData && port <= 0xCFF;
}

}  // namespace

PortSpace::PortSpace(Cmos& cmos, PciBus& pci) : cmos_(cmos), pci_(pci) {
    reset();
}

void PortSpace::reset() {
    cmosIndex_ = 0;
    extendedIndex_ = 0;
    pciAddress_ = 0;
    thermalFlag_ = 0;
    thermalSmiEnable_ = kThermalSmiEnableDefault;
    thermalSmiStatus_ = 0;
    latched_.clear();
}

// Fails only when the latch has bit 31 clear; an absent function is left for PciBus to answer.
// With 0x8000FA40 latched, port 0xCFE gives bus 0, device 31, function 2, offset 0x42.
bool PortSpace::pciTarget(uint16_t port, uint8_t& bus, uint8_t& device, uint8_t& function,
                          uint8_t& offset) const {
    if (!PciBus::decodeAddress(pciAddress_, bus, device, function, offset)) {
        return false;
    }
    // The decoded offset has bits 1..0 clear and the port adds at most 3, so the sum cannot pass
    // 0xFF.
    offset = static_cast<uint8_t>(offset + (port - kPciData));
    return true;
}

uint32_t PortSpace::read(uint16_t port, int width) {
    if (!validWidth(width)) {
        return 0xFFFFFFFFu;
    }
    const uint32_t mask = widthMask(width);
    if (port == kPciAddress && width == 4) {
        return pciAddress_;
    }
    // The access goes to the PCI model at full width so that its alignment rule applies. Split
    // into bytes, a word read at 0xCFD would succeed instead of returning 0xFFFF.
    if (isPciDataPort(port)) {
        uint8_t bus, device, function, offset;
        if (!pciTarget(port, bus, device, function, offset)) {
            return mask;
        }
        return pci_.readConfig(bus, device, function, offset, width);
    }
    if (const auto it = latched_.find(port); it != latched_.end()) {
        return it->second & mask;
    }
    uint32_t value = 0;
    // Bytes are gathered in ascending port order, the lowest port in the low bits. Unknown ports
    // give 0xFF each, which makes a wholly unknown access read all ones for its width.
    for (int i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(readByte(static_cast<uint16_t>(port + i))) << (8 * i);
    }
    return value;
}

void PortSpace::write(uint16_t port, uint32_t value, int width) {
    if (!validWidth(width)) {
        return;
    }
    const uint32_t mask = widthMask(width);
    if (port == kPciAddress && width == 4) {
        pciAddress_ = value;
        return;
    }
    if (isPciDataPort(port)) {
        uint8_t bus, device, function, offset;
        if (pciTarget(port, bus, device, function, offset)) {
            pci_.writeConfig(bus, device, function, offset, value & mask, width);
        }
        return;
    }
    if (const auto it = latched_.find(port); it != latched_.end()) {
        // Bytes beyond the access width survive: with 0x11223344 held, a byte write of 0xAA leaves
        // 0x112233AA.
        it->second = (it->second & ~mask) | (value & mask);
        return;
    }
    // Ascending order matters because the index port lies just below its data port. A word write
    // of 0x5A0F to 0x70 latches index 0x0F first, then stores 0x5A at that index.
    for (int i = 0; i < width; ++i) {
        writeByte(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint8_t PortSpace::readByte(uint16_t port) {
    switch (port) {
        case kCmosIndex:
            return cmosIndex_;
        case kCmosData:
            return cmos_.readStandard(cmosIndex_ & 0x7F);
        case kExtendedCmosIndex:
            return extendedIndex_;
        case kExtendedCmosData:
            return cmos_.readExtended(extendedIndex_ & 0x7F);
        case kThermalFlag:
            return thermalFlag_;
        case kThermalSmiEnable:
            return static_cast<uint8_t>(thermalSmiEnable_);
        case kThermalSmiEnable + 1:
            return static_cast<uint8_t>(thermalSmiEnable_ >> 8);
        case kThermalSmiStatus:
            return static_cast<uint8_t>(thermalSmiStatus_);
        case kThermalSmiStatus + 1:
            return static_cast<uint8_t>(thermalSmiStatus_ >> 8);
        default:
            break;
    }
    if (isPciDataPort(port)) {  // one byte lane of a wider access that began below 0xCFC
        // A double-word read at 0xCFA, for example, gets 0xFF for its two low bytes and register
        // bytes 0 and 1 for its two high ones. Width 1 is always aligned, so no lane is refused
        // for alignment.
        uint8_t bus, device, function, offset;
        if (pciTarget(port, bus, device, function, offset)) {
            return static_cast<uint8_t>(pci_.readConfig(bus, device, function, offset, 1));
        }
    }
    return 0xFF;
}

void PortSpace::writeByte(uint16_t port, uint8_t value) {
    switch (port) {
        case kCmosIndex:
            cmosIndex_ = value;
            return;
        case kCmosData:
            cmos_.writeStandard(cmosIndex_ & 0x7F, value);
            return;
        case kExtendedCmosIndex:
            extendedIndex_ = value;
            return;
        case kExtendedCmosData:
            cmos_.writeExtended(extendedIndex_ & 0x7F, value);
            return;
        case kThermalFlag:
            thermalFlag_ = value;
            return;
        case kThermalSmiEnable:
            // Each half of the 16-bit register is replaced alone, so a byte write keeps the other
            // half.
            thermalSmiEnable_ = static_cast<uint16_t>((thermalSmiEnable_ & 0xFF00) | value);
            return;
        case kThermalSmiEnable + 1:
            thermalSmiEnable_ = static_cast<uint16_t>((thermalSmiEnable_ & 0x00FF) | value << 8);
            return;
        case kThermalSmiStatus:
            thermalSmiStatus_ = static_cast<uint16_t>(thermalSmiStatus_ & ~value);
            return;
        case kThermalSmiStatus + 1:
            // The complement has ones throughout the low byte, so clearing bits here leaves the
            // status bits at 0x103A as they were.
            thermalSmiStatus_ = static_cast<uint16_t>(thermalSmiStatus_ & ~(value << 8));
            return;
        default:
            break;
    }
    if (isPciDataPort(port)) {  // one byte lane of a wider access that began below 0xCFC
        uint8_t bus, device, function, offset;
        if (pciTarget(port, bus, device, function, offset)) {
            pci_.writeConfig(bus, device, function, offset, value, 1);
        }
    }
    // Any other port: ignored.
}

// Every port with its own register or model is handled before the final line, so latched_ never
// holds an entry that could hide one of them from read() or write().
void PortSpace::setPort(uint16_t port, uint32_t value) {
    switch (port) {
        case kCmosIndex:
            cmosIndex_ = static_cast<uint8_t>(value);
            return;
        case kExtendedCmosIndex:
            extendedIndex_ = static_cast<uint8_t>(value);
            return;
        case kPciAddress:
            pciAddress_ = value;
            return;
        case kThermalFlag:
            thermalFlag_ = static_cast<uint8_t>(value);
            return;
        case kThermalSmiEnable:
            thermalSmiEnable_ = static_cast<uint16_t>(value);
            return;
        case kThermalSmiStatus:
            thermalSmiStatus_ = static_cast<uint16_t>(value);
            return;
        case kThermalSmiEnable + 1:
        case kThermalSmiStatus + 1:
            return;  // upper bytes of the 16-bit registers: set them through their low port
        case kCmosData:
        case kExtendedCmosData:
            return;  // contents belong to the CMOS model
        default:
            break;
    }
    if (isPciDataPort(port)) {
        return;  // contents belong to the PCI model
    }
    // Creates the port or overwrites all 32 bits of an existing one; it stays until reset().
    latched_[port] = value;
}

void PortSpace::raiseProcessorHot() {
    // Read, then written back with one bit added, so the other flags in that CMOS byte survive.
    // This bit also outlasts reset(), unlike the two port registers set below.
    const uint8_t flags = cmos_.readExtended(kExtendedCmosProcessorHotIndex);
    cmos_.writeExtended(kExtendedCmosProcessorHotIndex,
                        static_cast<uint8_t>(flags | kExtendedCmosProcessorHotBit));
    thermalFlag_ |= kThermalFlagProcessorHot;
    // Set whatever the enable register holds. It stays set until a 1 is written to it, setPort()
    // replaces the value or reset() runs; repeated calls change nothing more.
    thermalSmiStatus_ |= kThermalSmiStatusProcessorHot;
}

}  // namespace sentrim::board
