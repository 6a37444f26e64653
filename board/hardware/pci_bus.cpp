/*
 * Models PCI configuration space as a table of functions, each with its register bytes and a
 * parallel write mask. Guest-style writes change only the bits set in the mask, while setConfig
 * bypasses it. The builders makeType0 and setBar fill bytes and masks together, and standardBoard
 * uses them to assemble a fixed set of devices. Each access goes through find, which turns bus,
 * device and function into one packed key.
 */
#include "pci_bus.h"

#include <utility>

namespace sentrim::board {

namespace {

// Natural alignment also keeps an access inside the 256 bytes: the last 4-byte offset that passes
// is 0xFC.
bool validAccess(uint8_t offset, int width) {
    return (width == 1 || width == 2 || width == 4) && offset % width == 0;
}

// All ones is what software scanning a PCI bus expects from an absent function. An unsupported
// width gets the 32-bit form.
uint32_t allOnes(int width) {
    switch (width) {
        case 1:
            return 0xFFu;
        case 2:
            return 0xFFFFu;
        default:
            return 0xFFFFFFFFu;
    }
}

// Stores value and mask in little-endian order; a 1 in the mask marks a bit that writeConfig may
// change. There is no range check, so callers must keep offset + width within the space.
void put(PciBus::ConfigSpace& space, uint8_t offset, uint32_t value, int width, uint32_t mask) {
    for (int i = 0; i < width; ++i) {
        space.bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        space.writeMask[offset + i] = static_cast<uint8_t>(mask >> (8 * i));
    }
}

bool isPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

constexpr uint16_t kBoardSubsystemVendor = 0x8086;
constexpr uint16_t kBoardSubsystemId = 0x5044;

PciBus::Type0Header boardHeader(uint16_t deviceId, uint8_t classCode, uint8_t subclass,
                                uint8_t progIf) {
    PciBus::Type0Header h;
    h.vendorId = 0x8086;
    h.deviceId = deviceId;
    h.revision = 0x02;
    h.classCode = classCode;
    h.subclass = subclass;
    h.progIf = progIf;
    h.subsystemVendorId = kBoardSubsystemVendor;
    h.subsystemId = kBoardSubsystemId;
    return h;
}

}  // namespace

// A mask of 0 makes a field read-only to writeConfig. The BARs are not touched here, so setBar has
// to follow on the same space.
PciBus::ConfigSpace PciBus::makeType0(const Type0Header& h) {
    ConfigSpace s;
    put(s, kVendorId, h.vendorId, 2, 0);
    put(s, kDeviceId, h.deviceId, 2, 0);
    put(s, kCommand, h.command, 2, kCommandWritable);
    put(s, kStatus, h.status, 2, 0);
    put(s, kRevision, h.revision, 1, 0);
    put(s, kProgIf, h.progIf, 1, 0);
    put(s, kSubclass, h.subclass, 1, 0);
    put(s, kClass, h.classCode, 1, 0);
    put(s, kCacheLineSize, 0, 1, 0xFF);
    put(s, kHeaderType, h.multiFunction ? kHeaderTypeMultiFunction : 0x00, 1, 0);
    put(s, kSubsystemVendorId, h.subsystemVendorId, 2, 0);
    put(s, kSubsystemId, h.subsystemId, 2, 0);
    put(s, kInterruptLine, h.interruptLine, 1, 0xFF);
    put(s, kInterruptPin, h.interruptPin, 1, 0);
    return s;
}

// The mask makes the usual sizing probe work: after all ones are written, the address bits that
// stick reveal the size. An I/O BAR of 8 bytes has mask 0xFFFFFFF8 and type bit 1, so it reads
// back 0xFFFFFFF9.
bool PciBus::setBar(ConfigSpace& space, int index, BarKind kind, uint32_t size, uint32_t base) {
    if (index < 0 || index > 5 || !isPowerOfTwo(size)) {
        return false;
    }
    uint32_t typeBits = 0;
    // The low four bits of a memory BAR hold type flags, the low two of an I/O BAR, so a smaller
    // size would let address bits run into them.
    uint32_t minimum = 16;
    switch (kind) {
        case BarKind::Memory32:
            typeBits = 0x0;
            break;
        case BarKind::Memory32Prefetchable:
            typeBits = 0x8;
            break;
        case BarKind::Io:
            typeBits = 0x1;
            minimum = 4;
            break;
    }
    if (size < minimum) {
        return false;
    }
    const uint32_t addressMask = ~(size - 1);
    // A base that is not a multiple of the size is rounded down to one.
    put(space, static_cast<uint8_t>(kBar0 + 4 * index), (base & addressMask) | typeBits, 4,
        addressMask);
    return true;
}

// Same layout as the configuration address without its enable bit and offset: 00:1F.2 gives 0xF800
// + 0x200 = 0xFA00.
uint32_t PciBus::key(uint8_t bus, uint8_t device, uint8_t function) {
    return static_cast<uint32_t>(bus) << 16 | static_cast<uint32_t>(device) << 11 |
           static_cast<uint32_t>(function) << 8;
}

const PciBus::ConfigSpace* PciBus::find(uint8_t bus, uint8_t device, uint8_t function) const {
    // Without this check, device 0 function 8 would share key 0x800 with device 1 function 0.
    if (device > 31 || function > 7) {
        return nullptr;
    }
    const auto it = functions_.find(key(bus, device, function));
    return it == functions_.end() ? nullptr : &it->second;
}

PciBus::ConfigSpace* PciBus::find(uint8_t bus, uint8_t device, uint8_t function) {
    // Casting const away is sound because this overload is only called on a non-const bus.
    return const_cast<ConfigSpace*>(std::as_const(*this).find(bus, device, function));
}

bool PciBus::addFunction(uint8_t bus, uint8_t device, uint8_t function, const ConfigSpace& space) {
    if (device > 31 || function > 7) {
        return false;
    }
    // Adding at an occupied address replaces the function there, mask included.
    functions_[key(bus, device, function)] = space;
    return true;
}

bool PciBus::present(uint8_t bus, uint8_t device, uint8_t function) const {
    return find(bus, device, function) != nullptr;
}

std::vector<PciBus::Address> PciBus::functions() const {
    std::vector<Address> addresses;
    for (const auto& [k, space] : functions_) {
        addresses.push_back({static_cast<uint8_t>(k >> 16), static_cast<uint8_t>((k >> 11) & 0x1F),
                             static_cast<uint8_t>((k >> 8) & 0x7)});
    }
    return addresses;
}

uint32_t PciBus::readConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset,
                            int width) const {
    const ConfigSpace* space = find(bus, device, function);
    if (space == nullptr || !validAccess(offset, width)) {
        return allOnes(width);
    }
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(space->bytes[offset + i]) << (8 * i);
    }
    return value;
}

void PciBus::writeConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset,
                         uint32_t value, int width) {
    ConfigSpace* space = find(bus, device, function);
    if (space == nullptr || !validAccess(offset, width)) {
        return;
    }
    // Merges byte by byte, keeping the bits outside the mask. With 0x00001001 stored and mask
    // 0x0000FF80, writing 0x00000400 leaves 0x00000401.
    for (int i = 0; i < width; ++i) {
        const uint8_t mask = space->writeMask[offset + i];
        const auto byte = static_cast<uint8_t>(value >> (8 * i));
        uint8_t& target = space->bytes[offset + i];
        target = static_cast<uint8_t>((target & ~mask) | (byte & mask));
    }
}

// Ignores the write mask and leaves it unchanged, so it can also set fields that are read-only to
// writeConfig.
bool PciBus::setConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset,
                       uint32_t value, int width) {
    ConfigSpace* space = find(bus, device, function);
    if (space == nullptr || !validAccess(offset, width)) {
        return false;
    }
    for (int i = 0; i < width; ++i) {
        space->bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return true;
}

// Bit 31 is the enable bit; when it is clear the outputs are left untouched. Bits 24 to 30 are
// ignored and the offset is cut to a multiple of 4. 0x8000FA40 decodes to bus 0, device 0x1F,
// function 2, offset 0x40.
bool PciBus::decodeAddress(uint32_t address, uint8_t& bus, uint8_t& device, uint8_t& function,
                           uint8_t& offset) {
    if (!(address & 0x80000000u)) {
        return false;
    }
    bus = static_cast<uint8_t>(address >> 16);
    device = static_cast<uint8_t>((address >> 11) & 0x1F);
    function = static_cast<uint8_t>((address >> 8) & 0x07);
    offset = static_cast<uint8_t>(address & 0xFC);
    return true;
}

// Out-of-range parts are masked, not refused: device 32 encodes as device 0.
uint32_t PciBus::encodeAddress(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) {
    return 0x80000000u | static_cast<uint32_t>(bus) << 16 |
           static_cast<uint32_t>(device & 0x1F) << 11 |
           static_cast<uint32_t>(function & 0x07) << 8 | static_cast<uint32_t>(offset & 0xFC);
}

// The results of setBar are not examined here, so a size it refuses would leave that BAR as
// makeType0 made it.
PciBus PciBus::standardBoard() {
    PciBus pci;

    // 00:00.0 host bridge.
    {
        Type0Header h = boardHeader(0x29C0, 0x06, 0x00, 0x00);
        h.command = 0x0006;
        h.status = 0x0080;  // fast back-to-back capable
        pci.addFunction(0, 0x00, 0, makeType0(h));
    }
    // 00:02.0 integrated graphics.
    {
        Type0Header h = boardHeader(0x29C2, 0x03, 0x00, 0x00);
        h.command = 0x0007;
        h.interruptPin = 1;
        h.interruptLine = 11;
        ConfigSpace s = makeType0(h);
        setBar(s, 0, BarKind::Memory32, 512u << 10, 0xFEA80000u);
        setBar(s, 1, BarKind::Io, 8, 0xDC00u);
        setBar(s, 2, BarKind::Memory32Prefetchable, 256u << 20, 0xD0000000u);
        // Ends at 0xFEA00000, exactly where the Ethernet controller's first BAR begins, so
        // enlarging it would make the two overlap.
        setBar(s, 3, BarKind::Memory32, 1u << 20, 0xFE900000u);
        pci.addFunction(0, 0x02, 0, s);
    }
    // 00:19.0 gigabit Ethernet.
    {
        Type0Header h = boardHeader(0x10BD, 0x02, 0x00, 0x00);
        h.command = 0x0007;
        h.interruptPin = 1;
        h.interruptLine = 10;
        ConfigSpace s = makeType0(h);
        setBar(s, 0, BarKind::Memory32, 128u << 10, 0xFEA00000u);
        // Ends at 0xFEA25000, where the SMBus controller's memory BAR starts.
        setBar(s, 1, BarKind::Memory32, 4u << 10, 0xFEA24000u);
        setBar(s, 2, BarKind::Io, 32, 0xD800u);
        pci.addFunction(0, 0x19, 0, s);
    }
    // 00:1F.0 LPC bridge (function 0 of a multi-function device).
    {
        Type0Header h = boardHeader(0x2918, 0x06, 0x01, 0x00);
        // Scanning software reads this flag in function 0 to decide whether to probe functions 1
        // to 7; without it, the SATA and SMBus functions could go unnoticed.
        h.multiFunction = true;
        h.command = 0x0007;
        h.status = 0x0200;
        ConfigSpace s = makeType0(h);
        // Only bits 7 to 15 can be moved by a guest write, so bit 0 keeps reading as 1.
        put(s, 0x40, 0x00001001u, 4, 0x0000FF80u);  // PMBASE: ACPI I/O at 0x1000
        put(s, 0x44, 0x80, 1, 0x87);                // ACPI_CNTL: decode enabled, SCI IRQ 9
        pci.addFunction(0, 0x1F, 0, s);
    }
    // 00:1F.2 SATA controller in IDE mode (native PCI mode on both channels).
    {
        Type0Header h = boardHeader(0x2920, 0x01, 0x01, 0x8F);
        h.command = 0x0005;
        h.status = 0x02A0;  // medium DEVSEL timing, fast back-to-back, 66 MHz
        h.interruptPin = 2;
        h.interruptLine = 11;
        ConfigSpace s = makeType0(h);
        // In native mode the channels take their ports from the BARs: 0 and 1 serve the primary
        // channel, 2 and 3 the secondary, and 4 the bus-master registers.
        setBar(s, 0, BarKind::Io, 8, 0xC000u);
        setBar(s, 1, BarKind::Io, 4, 0xC400u);
        setBar(s, 2, BarKind::Io, 8, 0xC800u);
        setBar(s, 3, BarKind::Io, 4, 0xCC00u);
        setBar(s, 4, BarKind::Io, 16, 0xD000u);
        pci.addFunction(0, 0x1F, 2, s);
    }
    // 00:1F.3 SMBus controller.
    {
        Type0Header h = boardHeader(0x2930, 0x0C, 0x05, 0x00);
        h.command = 0x0003;
        h.status = 0x0280;
        h.interruptPin = 3;
        h.interruptLine = 10;
        ConfigSpace s = makeType0(h);
        setBar(s, 0, BarKind::Memory32, 256, 0xFEA25000u);
        setBar(s, 4, BarKind::Io, 32, 0x0400u);
        put(s, 0x40, 0x01, 1, 0x0F);  // HOSTC: host controller enabled
        pci.addFunction(0, 0x1F, 3, s);
    }
    return pci;
}

}  // namespace sentrim::board
