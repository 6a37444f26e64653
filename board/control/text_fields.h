// The fields of the board server's text formats (the state file, the request log): hexadecimal byte
// strings and whole numbers, written and read strictly.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sentrim::board {

// Appends two lowercase hexadecimal digits per byte.
void appendHex(std::string& out, std::span<const uint8_t> bytes);

// Reads pairs of hexadecimal digits (either case) into `bytes`; false for an odd length or any
// other character.
bool parseHexBytes(std::string_view text, std::vector<uint8_t>& bytes);

// The whole of `text` as a number in `base`: no prefix, no '+', a '-' only for signed types, no
// overflow, nothing left over.
template <typename T>
bool parseWhole(std::string_view text, T& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace sentrim::board
