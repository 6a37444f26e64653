// The board's x86 I/O port space: the CMOS index/data pairs, PCI configuration mechanism #1 and
// the firmware's thermal flag registers. A pure device model: no I/O. It holds references to
// the CMOS and PCI models (which outlive it) and owns only its latches and flag registers.
//
// Accesses: width 1, 2 or 4, the value in the low bits. Any other width reads 0xFFFFFFFF and
// writes nothing. Except where a register below says otherwise (0xCF8, 0xCFC..0xCFF and ports
// set with setPort), a 2- or 4-byte access is split into byte accesses at port, port+1, ...
// (little-endian), as a wide access to 8-bit ISA registers is; so a word write to 0x70 writes
// the index and then the data byte, and a double-word read at 0x1038 returns 0x1038 in the low
// half and 0x103A in the high half.
//
// Registers:
//   0x70  CMOS index latch, byte. Write: the latch (bit 7 = NMI mask, kept but with no effect;
//         bits 6..0 = standard-bank index). Read: the latch. Power-up 0x00.
//   0x71  CMOS data, byte: Cmos::readStandard / writeStandard at latch & 0x7F.
//   0x72  Extended CMOS index latch, byte. Write: the latch. Read: the latch. Power-up 0x00.
//   0x73  Extended CMOS data, byte: Cmos::readExtended / writeExtended at latch & 0x7F
//         (so index 0x85 and 0x05 reach the same byte).
//   0xCF8 PCI configuration address, 32-bit, reached only by 4-byte accesses at 0xCF8: a write
//         latches the whole value, a read returns it unchanged. Power-up 0x00000000. Byte and
//         word accesses at 0xCF8..0xCFB are not this register; they behave as unknown ports.
//   0xCFC..0xCFF PCI configuration data: an access of width w at 0xCFC + n reaches offset
//         (latched register & 0xFC) + n of the function that the latch names, width w
//         (PciBus::readConfig / writeConfig). Latch bit 31 clear, an absent function or an
//         access that is not aligned to its width (word at 0xCFD, double word at 0xCFE): reads
//         all ones for the width, writes are ignored.
//   0x1D8 Thermal flag register, 8-bit, plain read/write. Bit 1 = processor hot (set by
//         raiseProcessorHot). Power-up 0x00.
//   0x1038 Thermal SMI enable, 16-bit (bytes 0x1038/0x1039), plain read/write. Bit 0 = thermal
//         SMI enabled. Power-up 0x0001. (PMBASE + 0x38 of the board's LPC bridge.)
//   0x103A Thermal SMI status, 16-bit (bytes 0x103A/0x103B), write-1-to-clear: each 1 bit
//         written clears that bit, 0 bits leave it. Bit 0 = processor-hot event (set by
//         raiseProcessorHot). Power-up 0x0000. (PMBASE + 0x3A.)
//   Any other port: reads all ones for the width; writes are ignored.
//
// Control channel (setPort):
//   - 0x70, 0x72, 0x1D8, 0x1038, 0x103A: sets the register's raw value (low 8 or 16 bits),
//     bypassing write-1-to-clear; 0xCF8 sets the 32-bit latch.
//   - 0x71, 0x73, 0xCFC..0xCFF (data ports of the CMOS and PCI models): ignored; use
//     Cmos::write and PciBus::setConfig for their contents. 0x1039 and 0x103B (upper bytes of
//     the 16-bit registers): ignored; set the whole register through 0x1038 or 0x103A.
//   - Any other port becomes a latched 32-bit register at that exact port number: an access
//     that starts at that port reads the value (low bits for the width), and a write starting
//     there replaces the bytes it covers. Accesses starting at another port do not see it
//     (a byte read at port + 1 is still an unknown port).
#pragma once

#include <cstdint>
#include <map>

#include "cmos.h"
#include "pci_bus.h"

namespace sentrim::board {

class PortSpace {
  public:
    static constexpr uint16_t kCmosIndex = 0x70;
    static constexpr uint16_t kCmosData = 0x71;
    static constexpr uint16_t kExtendedCmosIndex = 0x72;
    static constexpr uint16_t kExtendedCmosData = 0x73;
    static constexpr uint16_t kPciAddress = 0xCF8;
    static constexpr uint16_t kPciData = 0xCFC;
    static constexpr uint16_t kThermalFlag = 0x1D8;
    static constexpr uint16_t kThermalSmiEnable = 0x1038;
    static constexpr uint16_t kThermalSmiStatus = 0x103A;

    static constexpr uint8_t kThermalFlagProcessorHot = 0x02;
    static constexpr uint16_t kThermalSmiEnableDefault = 0x0001;
    static constexpr uint16_t kThermalSmiStatusProcessorHot = 0x0001;
    static constexpr uint8_t kExtendedCmosProcessorHotIndex = 0x05;
    static constexpr uint8_t kExtendedCmosProcessorHotBit = 0x01;

    // Starts in the power-up state. The models must outlive the port space.
    PortSpace(Cmos& cmos, PciBus& pci);

    uint32_t read(uint16_t port, int width);  // width 1, 2 or 4; value in the low bits
    void write(uint16_t port, uint32_t value, int width);

    // The control channel: set the raw value of a latched register (see the header comment).
    void setPort(uint16_t port, uint32_t value);

    // What the board's firmware does when the processor runs hot: sets extended CMOS byte 0x05
    // bit 0, port 0x1D8 bit 1 and port 0x103A bit 0 (other bits unchanged).
    void raiseProcessorHot();

    // Power-up state of the port space: latches 0, flag registers at their defaults, ports set
    // with setPort forgotten. The CMOS (battery-backed) and the PCI functions are not touched.
    void reset();

    // Decoded state, for the board server and tests.
    bool nmiMasked() const { return (cmosIndex_ & 0x80) != 0; }
    uint32_t pciAddress() const { return pciAddress_; }

  private:
    uint8_t readByte(uint16_t port);
    void writeByte(uint16_t port, uint8_t value);
    bool pciTarget(uint16_t port, uint8_t& bus, uint8_t& device, uint8_t& function,
                   uint8_t& offset) const;

    Cmos& cmos_;
    PciBus& pci_;
    uint8_t cmosIndex_ = 0;
    uint8_t extendedIndex_ = 0;
    uint32_t pciAddress_ = 0;
    uint8_t thermalFlag_ = 0;
    uint16_t thermalSmiEnable_ = kThermalSmiEnableDefault;
    uint16_t thermalSmiStatus_ = 0;
    std::map<uint16_t, uint32_t> latched_;  // ports set with setPort
};

}  // namespace sentrim::board
