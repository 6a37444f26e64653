// The board's firmware segment, physical F0000h-FFFFFh (64 KiB of read-only memory), and the
// BIOS32 service directory it holds. A pure model: no I/O.
//
// Layout (physical addresses):
//   FA000h  the "*COR" signature record; at its offset 51 (unaligned, LE32) the physical address
//           of the firmware descriptor, FA100h
//   FA100h  the firmware descriptor: "$FWD", then at offset 4 (LE32) the power-on entry FE800h
//   FD000h  the BIOS32 service directory header (16 bytes): "_32_", the directory entry point
//           FD010h (LE32), revision 0, length 1 (paragraphs), checksum (the 16 bytes sum to 0),
//           five zero bytes
//   FE000h  the entry of the "SAR$" service (flash and parameter functions): the service spans
//           the whole segment (base F0000h, length 10000h, entry offset E000h)
//   FE800h  the power-on table entry
//   FFFF0h  the reset vector (a far jump to F000:E05B), the build date "06/15/26" and the model
//           byte FCh
// Every other byte reads 0xFF, as unprogrammed flash does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sentrim::board {

class FirmwareSegment {
  public:
    static constexpr uint32_t kBase = 0xF0000;
    static constexpr uint32_t kSize = 0x10000;
    static constexpr uint32_t kCorRecord = 0xFA000;
    static constexpr uint32_t kDescriptor = 0xFA100;
    static constexpr uint32_t kDirectoryHeader = 0xFD000;
    static constexpr uint32_t kDirectoryEntry = 0xFD010;
    static constexpr uint32_t kServiceEntry = 0xFE000;
    static constexpr uint32_t kPowerOnEntry = 0xFE800;
    // The BIOS32 name of the flash and parameter service, as the LE32 of its four characters.
    static constexpr uint32_t kServiceName = 0x24524153;  // "SAR$"

    // What the directory call answers for a present service.
    struct Service {
        uint32_t base = 0;
        uint32_t length = 0;
        uint32_t entryOffset = 0;
        bool operator==(const Service&) const = default;
    };

    FirmwareSegment();

    const std::array<uint8_t, kSize>& bytes() const { return bytes_; }
    static bool contains(uint32_t address) { return address >= kBase && address - kBase < kSize; }

    // The entry point of the service directory, found as the firmware's callers find it: the
    // first paragraph from E0000h on (within this segment) holding "_32_" with revision 0,
    // length 1 and a checksum that makes the header sum to 0. nullopt when none is valid.
    std::optional<uint32_t> findDirectory() const;

    // The directory call at `entry` for the service `name` (EAX) and function 0 (BL): nullopt
    // when `entry` is not the directory's entry point, the function is not 0 or the service is
    // absent (the firmware answers AL = 80h).
    static std::optional<Service> callDirectory(uint32_t entry, uint32_t name, uint32_t function);

  private:
    std::array<uint8_t, kSize> bytes_;
};

}  // namespace sentrim::board
