// Bytes as pairs of lowercase hexadecimal digits, as the simulator's request log prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sentrim::testing {

inline std::string hexText(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

inline std::string hexText(const std::vector<uint8_t>& bytes) {
    return hexText(bytes.data(), bytes.size());
}

}  // namespace sentrim::testing
