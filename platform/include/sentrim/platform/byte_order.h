// Little-endian access to byte buffers. Records that cross a process boundary are read and
// written through these helpers, never by casting structures over the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sentrim::platform {

inline uint32_t loadLe32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

inline uint16_t loadLe16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline void storeLe32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

inline void storeLe16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

// Reads word `index` of a buffer of `size` bytes; words past the end read as `fallback`.
inline uint32_t wordAt(const uint8_t* data, size_t size, size_t index, uint32_t fallback = 0) {
    const size_t offset = index * 4;
    if (offset > size || size - offset < 4) {
        return fallback;
    }
    return loadLe32(data + offset);
}

}  // namespace sentrim::platform
