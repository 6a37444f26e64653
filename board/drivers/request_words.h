// Helpers the KBIODD driver's request handlers share: the input read as 32-bit
// little-endian words, and a reply of one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver_reply.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

// The input words of one request, with the check that enough of them arrived.
class RequestWords {
  public:
    explicit RequestWords(std::span<const uint8_t> input) : input_(input) {}
    bool has(size_t count) const { return input_.size() >= count * 4; }
    uint32_t operator[](size_t index) const {
        return sentrim::platform::wordAt(input_.data(), input_.size(), index);
    }
    // The bytes after the first `count` words (empty when there are none).
    std::span<const uint8_t> after(size_t count) const {
        return has(count) ? input_.subspan(count * 4) : std::span<const uint8_t>{};
    }
    std::span<const uint8_t> bytes() const { return input_; }

  private:
    std::span<const uint8_t> input_;
};

inline DriverReply wordsReply(std::span<const uint32_t> values, uint32_t outputCapacity) {
    if (outputCapacity < values.size() * 4) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    DriverReply reply;
    reply.output.resize(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        sentrim::platform::storeLe32(reply.output.data() + i * 4, values[i]);
    }
    return reply;
}

inline DriverReply wordReply(uint32_t value, uint32_t outputCapacity) {
    return wordsReply(std::span<const uint32_t>(&value, 1), outputCapacity);
}

}  // namespace sentrim::board
