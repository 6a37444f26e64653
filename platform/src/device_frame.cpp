/*
 * Encodes and decodes length-prefixed request and reply frames, and cuts a byte stream back into
 * them. A frame is a little-endian length word, which does not count itself, then fixed header
 * words and the payload. FrameAssembler is used in a cycle: prepare() gives space, commit()
 * records what was received, and next() is called until it wants more. Decoded frames are views
 * into the caller's bytes, not copies.
 */
#include "sentrim/platform/device_frame.h"

#include <algorithm>

#include "sentrim/platform/byte_order.h"

namespace sentrim::platform {

namespace {

void appendWord(std::vector<uint8_t>& out, uint32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    storeLe32(out.data() + at, value);
}

}  // namespace

// Appends to `out`, so a batch can pack several frames into one buffer. With 8 bytes of input the
// length word is 20 - 4 + 8 = 24 and the whole frame 28 bytes.
void encodeRequest(std::vector<uint8_t>& out, uint32_t requestId, uint32_t controlCode,
                   std::span<const uint8_t> input, uint32_t outputCapacity) {
    out.reserve(out.size() + kRequestHeaderSize + input.size());
    appendWord(out, static_cast<uint32_t>(kRequestHeaderSize - 4 + input.size()));
    appendWord(out, requestId);
    appendWord(out, controlCode);
    appendWord(out, static_cast<uint32_t>(input.size()));
    appendWord(out, outputCapacity);
    out.insert(out.end(), input.begin(), input.end());
}

void encodeReply(std::vector<uint8_t>& out, uint32_t requestId, uint32_t status,
                 std::span<const uint8_t> output) {
    out.reserve(out.size() + kReplyHeaderSize + output.size());
    appendWord(out, static_cast<uint32_t>(kReplyHeaderSize - 4 + output.size()));
    appendWord(out, requestId);
    appendWord(out, status);
    appendWord(out, static_cast<uint32_t>(output.size()));
    out.insert(out.end(), output.begin(), output.end());
}

std::optional<RequestFrame> decodeRequest(std::span<const uint8_t> body) {
    constexpr size_t kHeader = kRequestHeaderSize - 4;
    if (body.size() < kHeader) {
        return std::nullopt;
    }
    RequestFrame frame;
    frame.requestId = loadLe32(body.data());
    frame.controlCode = loadLe32(body.data() + 4);
    const uint32_t inputLength = loadLe32(body.data() + 8);
    frame.outputCapacity = loadLe32(body.data() + 12);
    const size_t carried = body.size() - kHeader;
    // The id and code are already read, so a wrong input length yields a frame marked malformed
    // that still names its request, unlike a body too short for its header.
    if (inputLength != carried || inputLength > kMaxFramePayload) {
        frame.malformed = true;
        return frame;
    }
    frame.input = body.subspan(kHeader);
    return frame;
}

std::optional<ReplyFrame> decodeReply(std::span<const uint8_t> body) {
    constexpr size_t kHeader = kReplyHeaderSize - 4;
    if (body.size() < kHeader) {
        return std::nullopt;
    }
    const uint32_t returned = loadLe32(body.data() + 8);
    if (returned != body.size() - kHeader) {
        return std::nullopt;
    }
    ReplyFrame frame;
    frame.requestId = loadLe32(body.data());
    frame.status = loadLe32(body.data() + 4);
    frame.output = body.subspan(kHeader);
    return frame;
}

FrameAssembler::FrameAssembler(size_t maxBody) : maxBody_(maxBody), buffer_(4096) {}

// May move or reallocate the buffer, so bodies returned earlier by next() must no longer be used.
std::span<uint8_t> FrameAssembler::prepare(size_t minimum) {
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
    if (buffer_.size() - end_ < minimum) {
        // Move the unread bytes to the front first; grow only when that is not enough.
        std::copy(buffer_.begin() + static_cast<ptrdiff_t>(begin_),
                  buffer_.begin() + static_cast<ptrdiff_t>(end_), buffer_.begin());
        end_ -= begin_;
        begin_ = 0;
        if (buffer_.size() - end_ < minimum) {
            buffer_.resize(end_ + minimum);
        }
    }
    return {buffer_.data() + end_, buffer_.size() - end_};
}

size_t FrameAssembler::bytesWanted() const {
    constexpr size_t kReadChunk = 4096;
    const size_t available = end_ - begin_;
    if (available < 4) {
        return kReadChunk;
    }
    const size_t length = loadLe32(buffer_.data() + begin_);
    // For a length of 10000 with 4096 bytes buffered, 4 + 10000 - 4096 = 5908 are missing. The
    // min() keeps the subtraction from wrapping when more than one frame is buffered, and an
    // oversized length never enlarges the request.
    const size_t missing = length > maxBody_ ? 0 : 4 + length - std::min(available, 4 + length);
    return std::max(kReadChunk, missing);
}

void FrameAssembler::commit(size_t count) {
    end_ = std::min(buffer_.size(), end_ + count);
}

FrameAssembler::Status FrameAssembler::next(std::span<const uint8_t>& body) {
    const size_t available = end_ - begin_;
    if (available < 4) {
        return Status::kNeedMore;
    }
    const uint32_t length = loadLe32(buffer_.data() + begin_);
    // Checked before waiting for the body, so an excessive length is not buffered. Nothing is
    // consumed, and further calls give kBroken again.
    if (length > maxBody_) {
        brokenRequestId_ = available >= 8 ? loadLe32(buffer_.data() + begin_ + 4) : 0;
        return Status::kBroken;
    }
    // `available` is at least 4 here, so this subtraction cannot wrap.
    if (available - 4 < length) {
        return Status::kNeedMore;
    }
    body = {buffer_.data() + begin_ + 4, length};
    begin_ += 4 + length;
    return Status::kFrame;
}

}  // namespace sentrim::platform
