// The firmware's power-on setting as bytes: finding the power-on entry in a copy of the firmware
// segment, the table that asks for the setting, and the walk over the firmware's item table. Pure
// functions; every read stays inside the copy or the table space it is given, whatever the bytes
// claim.
//
// The table (little-endian): signature "TKVZSTR\0" (8), format word (2), length (2: the bytes
// from offset 0 the checksum covers), checksum byte (1: makes the 8-bit sum of the first length
// bytes 0), three zero bytes, then 4-byte items (16-bit identifier, 16-bit value) up to the end
// mark, identifier 0xFFFF. Item 0x77 is the mode, 0x78 and 0x79 two time fields in BCD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sentrim::kbio {

inline constexpr uint32_t kFirmwareSegmentBase = 0xF0000;
inline constexpr uint32_t kFirmwareSegmentSize = 0x10000;
// The staging block: the area's handle, a zero word, then the table space.
inline constexpr size_t kStagingBlockSize = 4096;
inline constexpr size_t kTableSpace = kStagingBlockSize - 8;
// A write to the area sends the first 4088 bytes of the staging block: 4080 of the table space.
inline constexpr size_t kTableBytesWritten = kTableSpace - 8;
inline constexpr uint16_t kPowerOnMode = 0x77;
inline constexpr uint16_t kPowerOnFirstTime = 0x78;
inline constexpr uint16_t kPowerOnSecondTime = 0x79;
// The mode whose write also sets the two time fields.
inline constexpr uint32_t kTimedPowerOnMode = 3;

// The entry address in the firmware descriptor named by the first "*COR" record on the 16-byte
// grid of `segment` (physical F0000h on). nullopt when there is none, or when the record's
// descriptor address (offset 51) or the descriptor's entry word (offset 4) lies outside the copy.
std::optional<uint32_t> findPowerOnEntry(std::span<const uint8_t> segment);

// Writes the 32-byte request table at the start of `space` (at least 32 bytes): format 1, length
// 32, items 0x77, 0x78 and 0x79 with value 0, the end mark with value 0xFFFF, its checksum.
void writeRequestTable(std::span<uint8_t> space);

// What the read form found; an item the table lacks stays empty.
struct PowerOnSetting {
    std::optional<uint32_t> mode;
    std::optional<uint32_t> firstTime;
    std::optional<uint32_t> secondTime;
};

// The read form's walk. nullopt when no end mark lies inside `table`.
std::optional<PowerOnSetting> readPowerOnSetting(std::span<const uint8_t> table);

// The write form's walk: item 0x77 takes the low 16 bits of `mode`; when `mode` is 3, items 0x78
// and 0x79 take the BCD forms of the times. Then the checksum over the table's own length. False
// (the table may be partly changed) when no end mark lies inside `table`, or the length word
// reaches past it or leaves out the checksum byte.
bool writePowerOnSetting(std::span<uint8_t> table, uint32_t mode, uint32_t firstTime,
                         uint32_t secondTime);

}  // namespace sentrim::kbio
