// Reads the values a fuzz target draws from its input, front to back. Past the end every read
// gives zeros or nothing, so that any input, however short, is a complete case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sentrim::fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : rest_(data, size) {}

    bool empty() const { return rest_.empty(); }
    size_t remaining() const { return rest_.size(); }

    uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        const uint8_t value = rest_.front();
        rest_ = rest_.subspan(1);
        return value;
    }

    // Four bytes, little-endian; missing bytes count as zero.
    uint32_t word() {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<uint32_t>(byte()) << shift;
        }
        return value;
    }

    // Up to `count` bytes; fewer when the input ends first.
    std::span<const uint8_t> bytes(size_t count) {
        const std::span<const uint8_t> taken = rest_.first(std::min(count, rest_.size()));
        rest_ = rest_.subspan(taken.size());
        return taken;
    }

    // Everything not read yet.
    std::span<const uint8_t> rest() { return bytes(rest_.size()); }

  private:
    std::span<const uint8_t> rest_;
};

}  // namespace sentrim::fuzz
