// The framing of device control requests between the libraries and the device server.
//
// A request frame:  u32 frameLength | u32 requestId | u32 controlCode | u32 inputLength |
//                   u32 outputCapacity | inputLength bytes
// A reply frame:    u32 frameLength | u32 requestId | u32 status | u32 bytesReturned |
//                   bytesReturned bytes
// All words are little-endian; frameLength counts the bytes that follow it. Status 0 is success,
// anything else is an errno value that the caller sees as the failure of the control.
//
// This module is pure: it encodes into and decodes from byte buffers and performs no I/O, so the
// client, the server and the fuzz targets share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sentrim::platform {

inline constexpr uint32_t kMaxFramePayload = 1u << 20;  // input or output bytes of one control
inline constexpr size_t kRequestHeaderSize = 20;
inline constexpr size_t kReplyHeaderSize = 16;

struct RequestFrame {
    uint32_t requestId = 0;
    uint32_t controlCode = 0;
    uint32_t outputCapacity = 0;
    // True when the frame's inputLength disagrees with the bytes the frame carries or exceeds
    // kMaxFramePayload; `input` is then empty and the request must be answered with a failure.
    bool malformed = false;
    std::span<const uint8_t> input;
};

struct ReplyFrame {
    uint32_t requestId = 0;
    uint32_t status = 0;
    std::span<const uint8_t> output;
};

// Appends one request frame to `out`.
void encodeRequest(std::vector<uint8_t>& out, uint32_t requestId, uint32_t controlCode,
                   std::span<const uint8_t> input, uint32_t outputCapacity);

// Appends one reply frame to `out`.
void encodeReply(std::vector<uint8_t>& out, uint32_t requestId, uint32_t status,
                 std::span<const uint8_t> output);

// Interprets the body of a frame (the bytes after frameLength). nullopt when the body is too
// short to hold a header.
std::optional<RequestFrame> decodeRequest(std::span<const uint8_t> body);
std::optional<ReplyFrame> decodeReply(std::span<const uint8_t> body);

// Collects bytes from a stream and cuts them into frame bodies. Memory stays bounded by the
// largest frame it accepts; a frame that announces more than `maxBody` bytes breaks the stream.
class FrameAssembler {
  public:
    explicit FrameAssembler(size_t maxBody);

    // Space for at least `minimum` more bytes; write into it, then call commit().
    std::span<uint8_t> prepare(size_t minimum);
    void commit(size_t count);

    enum class Status { kNeedMore, kFrame, kBroken };
    // The next complete frame body, valid until the next prepare() or next().
    Status next(std::span<const uint8_t>& body);

    // How many more bytes complete the frame being received (at least one read's worth).
    size_t bytesWanted() const;

    // The requestId of the frame that broke the stream, when its header arrived (0 otherwise).
    uint32_t brokenRequestId() const { return brokenRequestId_; }

  private:
    size_t maxBody_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    uint32_t brokenRequestId_ = 0;
};

}  // namespace sentrim::platform
