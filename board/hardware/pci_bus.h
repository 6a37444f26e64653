// The board's PCI configuration space: a set of functions, each with 256 bytes of configuration
// space and a per-byte write mask. A pure device model: no I/O. PortSpace reaches it through
// configuration mechanism #1 (ports 0xCF8/0xCFC); the board server's control channel uses
// setConfig(), which bypasses the write masks.
//
// Access rules (every entry point):
//   - device 0..31, function 0..7; anything else is an absent function.
//   - width 1, 2 or 4, offset aligned to the width (so an access never leaves the 256 bytes);
//     multi-byte values are little-endian.
//   - An absent function, a bad width or a misaligned offset reads all ones for the width
//     (0xFFFFFFFF for a bad width); writeConfig() ignores them, setConfig() returns false.
//   - writeConfig() changes only the bits that the function's write mask allows, byte by byte:
//     new = (old & ~mask) | (value & mask). Status bits are plain read-only bits (no RW1C).
//
// Type-0 header layout used by makeType0() (offsets in hex, RW = writable through writeConfig):
//   00 vendor id, 02 device id, 06 status, 08 revision, 09 programming interface, 0A subclass,
//   0B class, 0E header type (bit 7 = multi-function), 2C subsystem vendor id, 2E subsystem id,
//   3D interrupt pin: read-only.
//   04 command: RW bits 0 (I/O space), 1 (memory space), 2 (bus master), 6 (parity error
//   response), 8 (SERR#), 10 (interrupt disable); the other bits read-only.
//   0C cache line size: RW. 0D latency timer, 0F BIST, 28 CardBus CIS, 30 expansion ROM
//   (none), 34 capabilities pointer (none), 3E/3F min grant/max latency: read-only.
//   10..24 base address registers: set with setBar(); the address bits above the size are RW,
//   so writing all ones and reading back gives the size as on real hardware; the type bits and
//   the bits below the size are read-only. Unused BARs read 0.
//   3C interrupt line: RW.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace sentrim::board {

class PciBus {
  public:
    static constexpr int kConfigSize = 256;

    // Type-0 header offsets.
    static constexpr uint8_t kVendorId = 0x00;
    static constexpr uint8_t kDeviceId = 0x02;
    static constexpr uint8_t kCommand = 0x04;
    static constexpr uint8_t kStatus = 0x06;
    static constexpr uint8_t kRevision = 0x08;
    static constexpr uint8_t kProgIf = 0x09;
    static constexpr uint8_t kSubclass = 0x0A;
    static constexpr uint8_t kClass = 0x0B;
    static constexpr uint8_t kCacheLineSize = 0x0C;
    static constexpr uint8_t kHeaderType = 0x0E;
    static constexpr uint8_t kBar0 = 0x10;
    static constexpr uint8_t kSubsystemVendorId = 0x2C;
    static constexpr uint8_t kSubsystemId = 0x2E;
    static constexpr uint8_t kInterruptLine = 0x3C;
    static constexpr uint8_t kInterruptPin = 0x3D;

    static constexpr uint8_t kHeaderTypeMultiFunction = 0x80;
    static constexpr uint16_t kCommandWritable = 0x0547;

    // One function: configuration bytes and, per byte, the bits writeConfig() may change.
    struct ConfigSpace {
        std::array<uint8_t, kConfigSize> bytes{};
        std::array<uint8_t, kConfigSize> writeMask{};
    };

    // The identity and initial settings of a type-0 function.
    struct Type0Header {
        uint16_t vendorId = 0x8086;
        uint16_t deviceId = 0;
        uint8_t revision = 0;
        uint8_t classCode = 0;
        uint8_t subclass = 0;
        uint8_t progIf = 0;
        bool multiFunction = false;  // header type bit 7; set it on function 0 only
        uint16_t command = 0;
        uint16_t status = 0;
        uint16_t subsystemVendorId = 0;
        uint16_t subsystemId = 0;
        uint8_t interruptPin = 0;  // 0 none, 1..4 = INTA#..INTD#
        uint8_t interruptLine = 0xFF;
    };
    static ConfigSpace makeType0(const Type0Header& header);

    enum class BarKind { Memory32, Memory32Prefetchable, Io };
    // Sets BAR `index` (0..5) of a type-0 space: `size` a power of two (at least 16 for memory,
    // 4 for I/O), `base` aligned down to the size. False (nothing changed) for a bad argument.
    static bool setBar(ConfigSpace& space, int index, BarKind kind, uint32_t size, uint32_t base);

    // The reference board (all on bus 0, Intel G33 chipset with ICH9 south bridge;
    // subsystem 8086:5044 on every function):
    //   00:00.0 host bridge      8086:29C0 rev 02, class 06 00 00, header 00.
    //   00:02.0 VGA              8086:29C2 rev 02, class 03 00 00, header 00, INTA# line 11;
    //           BAR0 512 KiB memory at FEA80000, BAR1 8 I/O ports at DC00,
    //           BAR2 256 MiB prefetchable at D0000000, BAR3 1 MiB memory at FE900000.
    //   00:19.0 Ethernet         8086:10BD rev 02, class 02 00 00, header 00, INTA# line 10;
    //           BAR0 128 KiB memory at FEA00000, BAR1 4 KiB memory at FEA24000,
    //           BAR2 32 I/O ports at D800.
    //   00:1F.0 ISA/LPC bridge   8086:2918 rev 02, class 06 01 00, header 80 (multi-function);
    //           40 PMBASE = 0x00001001 (ACPI I/O at 0x1000, so the SMI enable and status
    //           registers at PMBASE+0x38/+0x3A are ports 0x1038/0x103A), bits 15..7 RW;
    //           44 ACPI_CNTL = 0x80 (ACPI decode enabled), bits 7 and 2..0 RW.
    //   00:1F.2 SATA (IDE mode)  8086:2920 rev 02, class 01 01 8F, header 00, INTB# line 11;
    //           BAR0..4: 8, 4, 8, 4 and 16 I/O ports at C000, C400, C800, CC00, D000.
    //   00:1F.3 SMBus            8086:2930 rev 02, class 0C 05 00, header 00, INTC# line 10;
    //           BAR0 256 bytes memory at FEA25000, BAR4 32 I/O ports at 0400;
    //           40 HOSTC = 0x01 (host enabled), bits 3..0 RW.
    static PciBus standardBoard();

    PciBus() = default;

    // Adds or replaces a function. False for device > 31 or function > 7.
    bool addFunction(uint8_t bus, uint8_t device, uint8_t function, const ConfigSpace& space);

    bool present(uint8_t bus, uint8_t device, uint8_t function) const;

    // Where a function sits.
    struct Address {
        uint8_t bus = 0;
        uint8_t device = 0;
        uint8_t function = 0;
    };
    // Every present function, in bus, device, function order.
    std::vector<Address> functions() const;
    // offset 0..255; width 1, 2 or 4; offset aligned to width. Absent function: all ones.
    uint32_t readConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset,
                        int width) const;
    // Honours the per-byte write masks; absent function or bad access: ignored.
    void writeConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t value,
                     int width);
    // Sets bytes directly, ignoring write masks (the board server's control channel uses it).
    // False if absent or for a bad width or alignment.
    bool setConfig(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t value,
                   int width);

    // Mechanism #1: splits a 0xCF8 value. Bits 23..16 bus, 15..11 device, 10..8 function,
    // 7..2 the double-word register (offset returned with bits 1..0 clear; the data port used
    // supplies the byte lane). Bits 30..24 and 1..0 are ignored. False when bit 31 is clear.
    static bool decodeAddress(uint32_t address, uint8_t& bus, uint8_t& device, uint8_t& function,
                              uint8_t& offset);
    // The 0xCF8 value for a register (bit 31 set).
    static uint32_t encodeAddress(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset);

  private:
    static uint32_t key(uint8_t bus, uint8_t device, uint8_t function);
    const ConfigSpace* find(uint8_t bus, uint8_t device, uint8_t function) const;
    ConfigSpace* find(uint8_t bus, uint8_t device, uint8_t function);

    std::map<uint32_t, ConfigSpace> functions_;
};

}  // namespace sentrim::board
