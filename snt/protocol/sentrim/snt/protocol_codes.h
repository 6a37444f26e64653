// The message codes of the remote monitoring protocol and the framing limits of both ends.
//
// Every message is an 8-byte header (`code`, then `length`, both unsigned 32-bit little-endian)
// followed by `length` payload bytes. A request code is a group in its upper bits and an item
// number (protocol_items.h) in its low 16 bits; its answer is the request code plus 0x10000, its
// failure answer the request code plus 0x210000. The two event requests share one answer pair.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sentrim::snt::protocol {

inline constexpr size_t kHeaderSize = 8;

// Request groups: a reading, a threshold read and a write into the parameter store.
inline constexpr uint32_t kReadGroup = 0x00020000;
inline constexpr uint32_t kThresholdReadGroup = 0x00120000;
inline constexpr uint32_t kWriteGroup = 0x00140000;
inline constexpr uint32_t kGroupMask = 0xFFFF0000;
inline constexpr uint32_t kItemMask = 0x0000FFFF;

inline constexpr uint32_t kAnswerOffset = 0x00010000;
inline constexpr uint32_t kFailureOffset = 0x00210000;
// Set in every failure answer (the answer code with this bit set).
inline constexpr uint32_t kFailureBit = 0x00200000;

// The error-event subscription: start, end, and the answers to both.
inline constexpr uint32_t kSubscribeEvents = 0x00440000;
inline constexpr uint32_t kUnsubscribeEvents = 0x00420000;
inline constexpr uint32_t kSubscriptionAnswer = 0x00450000;
inline constexpr uint32_t kSubscriptionFailure = 0x00650000;

// An error event, server to client, unsolicited: two payload words. The client also takes the
// second code as an event; the server never sends it.
inline constexpr uint32_t kErrorEvent = 0x00400000;
inline constexpr uint32_t kErrorEventAlternate = 0x00600000;
inline constexpr uint32_t kErrorEventLength = 8;

// Framing limits. The server takes a request into a buffer of header plus 2048 payload bytes;
// a request announcing more closes the connection (no client of this protocol sends one, and
// skipping it would mean trusting the length of a stream that is already out of step). The
// client reads an answer payload into its 65536-byte answer area; an answer announcing more
// likewise ends the session's connection. Neither end reads past its buffer or allocates by a
// received length.
inline constexpr uint32_t kMaxRequestPayload = 2048;
inline constexpr size_t kRequestBufferSize = kHeaderSize + kMaxRequestPayload;  // 2056
inline constexpr uint32_t kMaxAnswerPayload = 65536;

// Fixed payload sizes.
inline constexpr uint32_t kSystemInfoLength = 1552;
inline constexpr uint32_t kErrorLogLength = 65536;
inline constexpr uint32_t kLimitsWriteLength = 504;  // three words, then 492 zero bytes
inline constexpr uint32_t kWatchdogWriteLength = 8;  // time, then mode

constexpr bool isSubscriptionRequest(uint32_t code) {
    return code == kSubscribeEvents || code == kUnsubscribeEvents;
}

// The answer and the failure answer to a request code.
constexpr uint32_t answerCode(uint32_t request) {
    return isSubscriptionRequest(request) ? kSubscriptionAnswer : request + kAnswerOffset;
}
constexpr uint32_t failureCode(uint32_t request) {
    return isSubscriptionRequest(request) ? kSubscriptionFailure : request + kFailureOffset;
}

constexpr bool isFailureAnswer(uint32_t code) {
    return (code & kFailureBit) != 0;
}

constexpr bool isErrorEvent(uint32_t code) {
    return code == kErrorEvent || code == kErrorEventAlternate;
}

}  // namespace sentrim::snt::protocol
