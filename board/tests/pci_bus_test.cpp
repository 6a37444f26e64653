// Unit tests of the PCI configuration-space model: the standard board's functions, the access
// rules (width, alignment, absent functions), write masks, BAR sizing and mechanism #1 decoding.
#include "pci_bus.h"

#include <gtest/gtest.h>

namespace sentrim::board {
namespace {

// Checks the PciBus configuration-space model directly, mostly on the standard board and mostly
// through tables of cases traced one by one. Reads name bus, device, function, offset and width,
// and an access the model refuses answers all ones instead of an error. Writes through writeConfig
// pass the write masks, while setConfig changes the stored value whatever the mask says. Further
// tests build a function from a type 0 header and BARs and add it to an empty bus, and convert
// between mechanism #1 addresses and their fields.
struct FunctionCase {
    uint8_t device;
    uint8_t function;
    uint16_t vendor;
    uint16_t deviceId;
    uint32_t classRevision;  // class, subclass, programming interface, revision (offset 0x08)
    // Bit 7 marks a multi-function device, which is why function 0 of device 0x1F has 0x80.
    uint8_t headerType;
    // 0 means that the function uses no interrupt pin; 1 to 4 stand for INTA# to INTD#.
    uint8_t interruptPin;
};

TEST(PciBusTest, StandardBoardFunctions) {
    const PciBus pci = PciBus::standardBoard();
    const FunctionCase cases[] = {
        {0x00, 0, 0x8086, 0x29C0, 0x06000002, 0x00, 0},  // host bridge
        {0x02, 0, 0x8086, 0x29C2, 0x03000002, 0x00, 1},  // VGA
        {0x19, 0, 0x8086, 0x10BD, 0x02000002, 0x00, 1},  // Ethernet
        {0x1F, 0, 0x8086, 0x2918, 0x06010002, 0x80, 0},  // ISA/LPC bridge, multi-function
        {0x1F, 2, 0x8086, 0x2920, 0x01018F02, 0x00, 2},  // SATA in IDE mode
        {0x1F, 3, 0x8086, 0x2930, 0x0C050002, 0x00, 3},  // SMBus
    };
    // The list of present functions holds exactly these, in bus, device, function order.
    const std::vector<PciBus::Address> listed = pci.functions();
    // ASSERT and not EXPECT, because the loop below uses the index of one list on the other.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].bus, 0);
        EXPECT_EQ(listed[i].device, cases[i].device);
        EXPECT_EQ(listed[i].function, cases[i].function);
    }
    for (const FunctionCase& c : cases) {
        // The braces turn uint8_t into int, as a stream would otherwise print the values as
        // characters.
        SCOPED_TRACE(::testing::Message()
                     << "00:" << std::hex << int{c.device} << "." << int{c.function});
        ASSERT_TRUE(pci.present(0, c.device, c.function));
        EXPECT_EQ(pci.readConfig(0, c.device, c.function, PciBus::kVendorId, 2), c.vendor);
        EXPECT_EQ(pci.readConfig(0, c.device, c.function, PciBus::kDeviceId, 2), c.deviceId);
        // The same two identifiers read as one double word, device ID in the upper half:
        // 0x29C08086 for the host bridge.
        EXPECT_EQ(pci.readConfig(0, c.device, c.function, 0x00, 4),
                  uint32_t{c.deviceId} << 16 | c.vendor);
        // Four bytes from the revision register give the revision in the lowest byte and the class
        // code in the upper three: 0x06000002 is class 06, subclass 00, interface 00, revision 02.
        EXPECT_EQ(pci.readConfig(0, c.device, c.function, PciBus::kRevision, 4), c.classRevision);
        EXPECT_EQ(pci.readConfig(0, c.device, c.function, PciBus::kHeaderType, 1), c.headerType);
        EXPECT_EQ(pci.readConfig(0, c.device, c.function, PciBus::kSubsystemVendorId, 4),
                  0x50448086u);
        EXPECT_EQ(pci.readConfig(0, c.device, c.function, PciBus::kInterruptPin, 1),
                  c.interruptPin);
    }
}

TEST(PciBusTest, AbsentFunctions) {
    const PciBus pci = PciBus::standardBoard();
    struct AbsentCase {
        uint8_t bus, device, function;
    };
    // Besides gaps next to present functions, the rows hold numbers outside the 5-bit device and
    // 3-bit function ranges. They must not wrap round: 32 would land on device 0 and function 8 on
    // function 0, and both of those exist. Bus 1 must not mirror bus 0.
    const AbsentCase cases[] = {
        {0, 0x01, 0}, {0, 0x00, 1}, {0, 0x1F, 1}, {0, 0x1F, 4},
        {1, 0x00, 0}, {0, 32, 0},   {0, 0x02, 8}, {255, 31, 7},
    };
    for (const AbsentCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int{c.bus} << ":" << int{c.device} << "." << int{c.function});
        EXPECT_FALSE(pci.present(c.bus, c.device, c.function));
        // The number of ones follows the width, so a byte read gives 0xFF and not 0xFFFFFFFF.
        EXPECT_EQ(pci.readConfig(c.bus, c.device, c.function, 0x00, 1), 0xFFu);
        EXPECT_EQ(pci.readConfig(c.bus, c.device, c.function, 0x02, 2), 0xFFFFu);
        EXPECT_EQ(pci.readConfig(c.bus, c.device, c.function, 0x00, 4), 0xFFFFFFFFu);
        EXPECT_EQ(pci.readConfig(c.bus, c.device, c.function, 0xFC, 4), 0xFFFFFFFFu);
    }
}

TEST(PciBusTest, BadWidthOrAlignmentReadsAllOnes) {
    const PciBus pci = PciBus::standardBoard();
    struct BadCase {
        uint8_t offset;
        int width;
        uint32_t expected;
    };
    // An offset must be a multiple of the width. That also keeps a read inside the 256 bytes,
    // since a word at 0xFF would need a byte beyond the end. A width other than 1, 2 or 4 has no
    // natural size to fill, so it answers 32 ones.
    const BadCase cases[] = {
        {0x01, 2, 0xFFFF},     {0x03, 2, 0xFFFF},     {0x02, 4, 0xFFFFFFFF},
        {0xFF, 2, 0xFFFF},     {0xFE, 4, 0xFFFFFFFF}, {0x00, 3, 0xFFFFFFFF},
        {0x00, 0, 0xFFFFFFFF}, {0x00, 8, 0xFFFFFFFF}, {0x00, -1, 0xFFFFFFFF},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << int{c.offset} << " width " << c.width);
        EXPECT_EQ(pci.readConfig(0, 0, 0, c.offset, c.width), c.expected);
    }
}

TEST(PciBusTest, ByteAndWordReadsAreLittleEndian) {
    const PciBus pci = PciBus::standardBoard();
    // The first double word, 0x29188086, lies in memory as 86 80 18 29.
    EXPECT_EQ(pci.readConfig(0, 0x1F, 0, 0x00, 1), 0x86u);
    EXPECT_EQ(pci.readConfig(0, 0x1F, 0, 0x01, 1), 0x80u);
    EXPECT_EQ(pci.readConfig(0, 0x1F, 0, 0x02, 1), 0x18u);
    EXPECT_EQ(pci.readConfig(0, 0x1F, 0, 0x03, 1), 0x29u);
    // Offset 0x0A holds the subclass 01 and 0x0B the class 06, so the word reads 0x0601.
    EXPECT_EQ(pci.readConfig(0, 0x1F, 0, 0x0A, 2), 0x0601u);
    // An unused register of a present function reads 0, unlike the all ones of an absent function.
    EXPECT_EQ(pci.readConfig(0, 0x1F, 0, 0xFC, 4), 0u);
}

TEST(PciBusTest, WriteMasks) {
    struct MaskCase {
        const char* name;
        uint8_t device, function;
        uint8_t offset;
        int width;
        uint32_t written;
        // What a read at the same offset and width gives after the write.
        uint32_t expected;
    };
    const MaskCase cases[] = {
        {"vendor id is read-only", 0x02, 0, 0x00, 2, 0x1234, 0x8086},
        {"device id is read-only", 0x02, 0, 0x02, 2, 0x1234, 0x29C2},
        {"id double word", 0x02, 0, 0x00, 4, 0x00000000, 0x29C28086},
        {"command keeps its writable bits", 0x02, 0, 0x04, 2, 0xFFFF, 0x0547},
        {"command cleared", 0x02, 0, 0x04, 2, 0x0000, 0x0000},
        {"command low byte", 0x02, 0, 0x04, 1, 0xFF, 0x47},
        {"command high byte", 0x02, 0, 0x05, 1, 0xFF, 0x05},
        {"status is read-only", 0x1F, 3, 0x06, 2, 0xFFFF, 0x0280},
        {"command and status as one double word", 0x1F, 3, 0x04, 4, 0xFFFF0000, 0x02800000},
        {"class is read-only", 0x1F, 2, 0x08, 4, 0x00000000, 0x01018F02},
        {"cache line size", 0x02, 0, 0x0C, 1, 0x10, 0x10},
        {"header type is read-only", 0x1F, 0, 0x0E, 1, 0x00, 0x80},
        {"subsystem is read-only", 0x00, 0, 0x2C, 4, 0, 0x50448086},
        {"interrupt line", 0x19, 0, 0x3C, 1, 0x05, 0x05},
        {"interrupt line but not pin", 0x19, 0, 0x3C, 2, 0x0405, 0x0105},
        {"VGA BAR0 sizing, 512 KiB", 0x02, 0, 0x10, 4, 0xFFFFFFFF, 0xFFF80000},
        {"VGA BAR1 sizing, 8 I/O ports", 0x02, 0, 0x14, 4, 0xFFFFFFFF, 0xFFFFFFF9},
        {"VGA BAR2 sizing, 256 MiB prefetchable", 0x02, 0, 0x18, 4, 0xFFFFFFFF, 0xF0000008},
        {"BAR moves", 0x19, 0, 0x10, 4, 0xFEB00000, 0xFEB00000},
        {"BAR keeps its low bits", 0x19, 0, 0x10, 4, 0xFEB0FFFF, 0xFEB00000},
        {"unused BAR", 0x19, 0, 0x1C, 4, 0xFFFFFFFF, 0x00000000},
        {"expansion ROM absent", 0x02, 0, 0x30, 4, 0xFFFFFFFF, 0x00000000},
        {"PMBASE", 0x1F, 0, 0x40, 4, 0xFFFFFFFF, 0x0000FF81},
        {"ACPI_CNTL", 0x1F, 0, 0x44, 1, 0x00, 0x00},
        {"SMBus HOSTC", 0x1F, 3, 0x40, 1, 0xFF, 0x0F},
        {"vendor-specific space is read-only", 0x00, 0, 0x80, 4, 0xFFFFFFFF, 0x00000000},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each case keeps earlier writes out of later ones, as several rows write
        // the same command register.
        PciBus pci = PciBus::standardBoard();
        pci.writeConfig(0, c.device, c.function, c.offset, c.written, c.width);
        EXPECT_EQ(pci.readConfig(0, c.device, c.function, c.offset, c.width), c.expected);
    }
}

TEST(PciBusTest, StandardBoardDefaults) {
    const PciBus pci = PciBus::standardBoard();
    // BAR values carry flags in their low bits: 0xDC01 below is I/O base 0xDC00 with bit 0 set,
    // and 0xD0000008 is memory base 0xD0000000 with the prefetchable bit 3.
    EXPECT_EQ(pci.readConfig(0, 0x02, 0, 0x10, 4), 0xFEA80000u);
    EXPECT_EQ(pci.readConfig(0, 0x02, 0, 0x14, 4), 0x0000DC01u);
    EXPECT_EQ(pci.readConfig(0, 0x02, 0, 0x18, 4), 0xD0000008u);
    EXPECT_EQ(pci.readConfig(0, 0x1F, 0, 0x40, 4), 0x00001001u);  // PMBASE 0x1000
    EXPECT_EQ(pci.readConfig(0, 0x1F, 3, 0x20, 4), 0x00000401u);  // SMBus I/O at 0x400
    EXPECT_EQ(pci.readConfig(0, 0x1F, 2, 0x20, 4), 0x0000D001u);
}

TEST(PciBusTest, WritesToAbsentOrBadAccessesAreIgnored) {
    PciBus pci = PciBus::standardBoard();
    // Writing to an absent function must not bring it into being.
    pci.writeConfig(0, 0x01, 0, 0x04, 0xFFFF, 2);
    EXPECT_FALSE(pci.present(0, 0x01, 0));
    pci.writeConfig(0, 0x02, 0, 0x3D, 0x0505, 2);  // misaligned word over line and pin
    pci.writeConfig(0, 0x02, 0, 0x3C, 0x05, 3);    // bad width
    // 11 is the line value the standard board starts with. Had either write been taken, even in
    // part, the line or its neighbour would have been overwritten; a stored 0x05 would show here.
    EXPECT_EQ(pci.readConfig(0, 0x02, 0, 0x3C, 1), 11u);
}

TEST(PciBusTest, SetConfigBypassesWriteMasks) {
    PciBus pci = PciBus::standardBoard();
    // The identifiers are read-only to writeConfig, but setConfig replaces them.
    EXPECT_TRUE(pci.setConfig(0, 0x02, 0, 0x00, 0xBEEF1234, 4));
    EXPECT_EQ(pci.readConfig(0, 0x02, 0, 0x00, 4), 0xBEEF1234u);
    EXPECT_TRUE(pci.setConfig(0, 0x1F, 3, 0x06, 0x4000, 2));
    EXPECT_EQ(pci.readConfig(0, 0x1F, 3, 0x06, 2), 0x4000u);
    // Offset 0xFF is the last byte of the space and is still accepted at width 1.
    EXPECT_TRUE(pci.setConfig(0, 0x1F, 3, 0xFF, 0xAB, 1));
    EXPECT_EQ(pci.readConfig(0, 0x1F, 3, 0xFF, 1), 0xABu);
    // The write masks stay what they were.
    pci.writeConfig(0, 0x02, 0, 0x00, 0, 4);
    // The replaced value is as read-only as the one before it, so the write of 0 has no effect.
    EXPECT_EQ(pci.readConfig(0, 0x02, 0, 0x00, 4), 0xBEEF1234u);

    // Where writeConfig drops a bad access silently, setConfig returns false: for an absent
    // function, for a double word at offset 2 and for a width of 3. It does not create the
    // function either.
    EXPECT_FALSE(pci.setConfig(0, 0x01, 0, 0x00, 0, 4));
    EXPECT_FALSE(pci.setConfig(0, 0x02, 0, 0x02, 0, 4));
    EXPECT_FALSE(pci.setConfig(0, 0x02, 0, 0x00, 0, 3));
    EXPECT_FALSE(pci.present(0, 0x01, 0));
}

TEST(PciBusTest, AddFunction) {
    // A default-constructed bus has no functions at all; only standardBoard() comes filled.
    PciBus pci;
    EXPECT_FALSE(pci.present(0, 0, 0));
    // The vendor ID is left at its default, which the read of 0x12348086 below shows to be 0x8086.
    PciBus::Type0Header h;
    h.deviceId = 0x1234;
    h.classCode = 0xFF;
    PciBus::ConfigSpace space = PciBus::makeType0(h);
    // BAR 5 lies at 0x10 + 5 * 4 = 0x24. Its base 0x5004 is stored with the I/O flag in bit 0 and
    // so reads back as 0x5005.
    EXPECT_TRUE(PciBus::setBar(space, 5, PciBus::BarKind::Io, 4, 0x5004));
    // The refused calls break one rule each: there are only BARs 0 to 5, a size must be a power of
    // two, and it must be at least 16 bytes for memory and 4 for I/O, because the low bits hold
    // flags.
    EXPECT_FALSE(PciBus::setBar(space, 6, PciBus::BarKind::Io, 4, 0));
    EXPECT_FALSE(PciBus::setBar(space, 0, PciBus::BarKind::Io, 6, 0));
    EXPECT_FALSE(PciBus::setBar(space, 0, PciBus::BarKind::Memory32, 8, 0));
    EXPECT_FALSE(PciBus::setBar(space, 0, PciBus::BarKind::Io, 2, 0));
    EXPECT_TRUE(pci.addFunction(3, 4, 5, space));
    EXPECT_FALSE(pci.addFunction(0, 32, 0, space));
    EXPECT_FALSE(pci.addFunction(0, 0, 8, space));
    EXPECT_TRUE(pci.present(3, 4, 5));
    EXPECT_EQ(pci.readConfig(3, 4, 5, 0x00, 4), 0x12348086u);
    EXPECT_EQ(pci.readConfig(3, 4, 5, 0x24, 4), 0x5005u);
    // Sizing works for an added function too: 4 ports leave bits 1 and 0 out of the address, and
    // the I/O flag makes it 0xFFFFFFFD.
    pci.writeConfig(3, 4, 5, 0x24, 0xFFFFFFFF, 4);
    EXPECT_EQ(pci.readConfig(3, 4, 5, 0x24, 4), 0xFFFFFFFDu);
}

TEST(PciBusTest, DecodeAddress) {
    struct DecodeCase {
        uint32_t address;
        bool enabled;
        uint8_t bus, device, function, offset;
    };
    // Bit 31 enables the access, bits 23..16 are the bus, 15..11 the device, 10..8 the function
    // and 7..2 the register. For 0x8000FB40 the low 16 bits split into device 11111 (0x1F),
    // function 011 (3) and offset 0x40.
    const DecodeCase cases[] = {
        {0x80000000, true, 0, 0, 0, 0x00},
        {0x8000F800, true, 0, 0x1F, 0, 0x00},
        {0x8000FB40, true, 0, 0x1F, 3, 0x40},
        {0x800010AC, true, 0, 0x02, 0, 0xAC},
        {0x80FFFFFC, true, 0xFF, 31, 7, 0xFC},
        {0x80FFFFFF, true, 0xFF, 31, 7, 0xFC},    // bits 1..0 ignored
        {0xFF010A3C, true, 0x01, 0x01, 2, 0x3C},  // bits 30..24 ignored
        {0x7FFFFFFF, false, 0, 0, 0, 0},
        {0x0000F800, false, 0, 0, 0, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.address);
        uint8_t bus = 0, device = 0, function = 0, offset = 0;
        ASSERT_EQ(PciBus::decodeAddress(c.address, bus, device, function, offset), c.enabled);
        // For a disabled address only the return value matters; the fields are not checked.
        if (!c.enabled) {
            continue;
        }
        EXPECT_EQ(bus, c.bus);
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(function, c.function);
        EXPECT_EQ(offset, c.offset);
        // Encoding the decoded fields gives the address back without the ignored bits, which the
        // mask removes: 0xFF010A3C becomes 0x80010A3C.
        EXPECT_EQ(PciBus::encodeAddress(bus, device, function, offset), (c.address & 0x80FFFFFCu));
    }
}

}  // namespace
}  // namespace sentrim::board
