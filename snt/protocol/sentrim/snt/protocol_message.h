// One message of the remote protocol as bytes: the header, and a small message (a request or an
// answer of up to 504 payload bytes) built in place. Larger answers (system information, the
// error log) are a header written with encodeHeader in front of the sender's own payload buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sentrim/snt/protocol_codes.h"

namespace sentrim::snt::protocol {

struct MessageHeader {
    uint32_t code = 0;
    uint32_t length = 0;
};

// Decodes the first 8 bytes; empty when fewer than 8 are given. The length is taken as it
// stands: the framing checks below say whether a receiver may read that much.
std::optional<MessageHeader> decodeHeader(std::span<const uint8_t> bytes);
void encodeHeader(std::span<uint8_t, kHeaderSize> out, MessageHeader header);

// Whether a request's payload fits the server's message buffer, and an answer's payload the
// client's answer area (see protocol_codes.h for what each end does otherwise).
constexpr bool requestPayloadFits(const MessageHeader& header) {
    return header.length <= kMaxRequestPayload;
}
constexpr bool answerPayloadFits(const MessageHeader& header) {
    return header.length <= kMaxAnswerPayload;
}

// Word `index` of a payload, little-endian; empty when the payload is too short to hold it (a
// short payload is a failure, never read as zeros).
std::optional<uint32_t> payloadWord(std::span<const uint8_t> payload, size_t index);

// A message of at most 504 payload bytes (the largest request), zero-filled, built in place.
class Message {
  public:
    static constexpr uint32_t kMaxPayload = kLimitsWriteLength;

    // A payload length above kMaxPayload is cut to it; the builders never ask for more.
    Message(uint32_t code, uint32_t payloadLength);

    // Sets payload word `index`; words past the payload are ignored.
    Message& word(size_t index, uint32_t value);

    uint32_t code() const { return code_; }
    uint32_t length() const { return length_; }
    // Header and payload, ready for one send.
    std::span<const uint8_t> bytes() const { return {bytes_.data(), kHeaderSize + length_}; }

  private:
    uint32_t code_;
    uint32_t length_;
    std::array<uint8_t, kHeaderSize + kMaxPayload> bytes_{};
};

}  // namespace sentrim::snt::protocol
