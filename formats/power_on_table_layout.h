// The layout of the firmware's power-on table, as the firmware hands it out and takes it back
// and as the library walks it: a 16-byte header, then 4-byte items up to the end mark.
//
//   offset  field
//   0       signature "TKVZSTR\0"
//   8       format (LE16)
//   10      length in bytes (LE16), header and end mark included
//   12      checksum byte: the table's `length` bytes sum to 0
//   16      items: 16-bit identifier, 16-bit value; the end mark has identifier and value 0xFFFF
#pragma once

#include <cstddef>
#include <cstdint>

namespace sentrim::power_on_table {

inline constexpr char kSignature[8] = {'T', 'K', 'V', 'Z', 'S', 'T', 'R', '\0'};
inline constexpr size_t kFormatOffset = 8;
inline constexpr size_t kLengthOffset = 10;
inline constexpr size_t kChecksumOffset = 12;
inline constexpr size_t kFirstItem = 16;
inline constexpr size_t kItemSize = 4;
inline constexpr uint16_t kEndMark = 0xFFFF;

}  // namespace sentrim::power_on_table
