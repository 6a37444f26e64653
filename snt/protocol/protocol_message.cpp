/*
 * Converts headers and payload words to and from little-endian bytes. A Message encodes its header
 * once, in its constructor, after the length has been cut to the buffer; word() then fills only
 * the payload behind that header.
 */
#include "sentrim/snt/protocol_message.h"

#include <algorithm>

#include "sentrim/platform/byte_order.h"

namespace sentrim::snt::protocol {

std::optional<MessageHeader> decodeHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    return MessageHeader{platform::loadLe32(bytes.data()), platform::loadLe32(bytes.data() + 4)};
}

void encodeHeader(std::span<uint8_t, kHeaderSize> out, MessageHeader header) {
    platform::storeLe32(out.data(), header.code);
    platform::storeLe32(out.data() + 4, header.length);
}

std::optional<uint32_t> payloadWord(std::span<const uint8_t> payload, size_t index) {
    // Dividing the size, instead of multiplying the index, keeps a huge index from wrapping. Ten
    // bytes give 10 / 4 = 2 words, so index 2 is refused.
    if (index >= payload.size() / 4) {
        return std::nullopt;
    }
    return platform::loadLe32(payload.data() + index * 4);
}

Message::Message(uint32_t code, uint32_t payloadLength)
    : code_(code), length_(std::min(payloadLength, kMaxPayload)) {
    encodeHeader(std::span<uint8_t, kHeaderSize>(bytes_.data(), kHeaderSize),
                 MessageHeader{code_, length_});
}

Message& Message::word(size_t index, uint32_t value) {
    if (index < length_ / 4) {
        platform::storeLe32(bytes_.data() + kHeaderSize + index * 4, value);
    }
    return *this;
}

}  // namespace sentrim::snt::protocol
