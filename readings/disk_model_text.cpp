#include "disk_model_text.h"

#include <array>

namespace sentrim::readings {

std::string diskModelText(std::span<const uint8_t> identify) {
    if (identify.size() < kModelNumberOffset + kModelNumberLength) {
        return {};
    }
    const std::span<const uint8_t> field = identify.subspan(kModelNumberOffset, kModelNumberLength);

    // Each word holds its first character in the high byte.
    std::array<char, kModelNumberLength> characters{};
    for (std::size_t i = 0; i < kModelNumberLength; i += 2) {
        characters[i] = static_cast<char>(field[i + 1]);
        characters[i + 1] = static_cast<char>(field[i]);
    }

    std::size_t length = 0;
    while (length < kModelNumberLength) {
        if (characters[length] == '\0') {
            break;
        }
        if (length % 2 == 0 && characters[length] == ' ' && characters[length + 1] == ' ') {
            break;
        }
        ++length;
    }
    return std::string(characters.data(), length);
}

std::string diskButtonMessage(std::span<const uint8_t> identify) {
    std::string text = diskModelText(identify);
    if (text.empty()) {
        return "Unknown Disk";
    }
    return text;
}

}  // namespace sentrim::readings
