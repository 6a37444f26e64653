// The model name of a disk, taken from its IDENTIFY DEVICE data, as the HDD buttons show it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sentrim::readings {

// The model number field: words 27 to 46 of the identify data.
inline constexpr std::size_t kModelNumberOffset = 54;
inline constexpr std::size_t kModelNumberLength = 40;

// The model text of `identify` (the disk's identify data, normally 512 bytes): the 40 bytes at
// offset 54 with the two bytes of every 16-bit word swapped into reading order, ended before the
// first character pair (0-1, 2-3, ...) that is two spaces and at the first zero byte. Empty when
// `identify` is too short to hold the whole field.
std::string diskModelText(std::span<const uint8_t> identify);

// What an HDD button shows: the model text, or "Unknown Disk" when it is empty.
std::string diskButtonMessage(std::span<const uint8_t> identify);

}  // namespace sentrim::readings
