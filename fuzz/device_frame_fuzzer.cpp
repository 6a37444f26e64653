// Fuzzes the device framing: a byte stream cut into reads of varying sizes goes through
// FrameAssembler, and every frame it yields goes through decodeRequest and decodeReply.
//
// Input: byte 0 picks the assembler's body limit, byte 1 (mod 8) the number of read sizes that
// follow, then those read sizes (used in turn; 0 reads what bytesWanted() asks for), then the
// stream itself.
//
// Checked: the assembler yields exactly the frames the stream holds, whatever the cuts; it breaks
// only on a frame above the limit and waits only when a frame is really incomplete; the decoders
// accept exactly the bodies whose lengths agree, keep what they return inside the body, and a
// well-formed frame encodes back to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/device_frame.h"

namespace {

using sentrim::fuzz::FuzzInput;
using sentrim::platform::decodeReply;
using sentrim::platform::decodeRequest;
using sentrim::platform::encodeReply;
using sentrim::platform::encodeRequest;
using sentrim::platform::FrameAssembler;
using sentrim::platform::kMaxFramePayload;
using sentrim::platform::kReplyHeaderSize;
using sentrim::platform::kRequestHeaderSize;
using sentrim::platform::loadLe32;

// The limits the server and the client use, and small ones that make breaking the stream cheap.
size_t bodyLimit(uint8_t selector) {
    switch (selector % 4) {
        case 0:
            return kRequestHeaderSize - 4 + kMaxFramePayload;
        case 1:
            return kReplyHeaderSize - 4 + kMaxFramePayload;
        case 2:
            return selector;
        default:
            return 64 * 1024;
    }
}

bool within(std::span<const uint8_t> inner, std::span<const uint8_t> outer) {
    const auto innerBegin = reinterpret_cast<uintptr_t>(inner.data());
    const auto outerBegin = reinterpret_cast<uintptr_t>(outer.data());
    return inner.empty() ||
           (innerBegin >= outerBegin && innerBegin + inner.size() <= outerBegin + outer.size());
}

// The length word plus the body: what the encoders must produce for a well-formed body.
bool isFrameOf(const std::vector<uint8_t>& encoded, std::span<const uint8_t> body) {
    return encoded.size() == 4 + body.size() && loadLe32(encoded.data()) == body.size() &&
           std::equal(body.begin(), body.end(), encoded.begin() + 4);
}

void checkRequestDecoder(std::span<const uint8_t> body) {
    constexpr size_t kHeader = kRequestHeaderSize - 4;
    const std::optional<sentrim::platform::RequestFrame> frame = decodeRequest(body);
    if (body.size() < kHeader) {
        FUZZ_CHECK(!frame);
        return;
    }
    FUZZ_CHECK(frame);
    FUZZ_CHECK(frame->requestId == loadLe32(body.data()));
    FUZZ_CHECK(frame->controlCode == loadLe32(body.data() + 4));
    FUZZ_CHECK(frame->outputCapacity == loadLe32(body.data() + 12));
    const uint32_t inputLength = loadLe32(body.data() + 8);
    const bool wellFormed = inputLength == body.size() - kHeader && inputLength <= kMaxFramePayload;
    FUZZ_CHECK(frame->malformed == !wellFormed);
    if (frame->malformed) {
        FUZZ_CHECK(frame->input.empty());
        return;
    }
    FUZZ_CHECK(within(frame->input, body));
    FUZZ_CHECK(frame->input.size() == inputLength);
    std::vector<uint8_t> encoded;
    encodeRequest(encoded, frame->requestId, frame->controlCode, frame->input,
                  frame->outputCapacity);
    FUZZ_CHECK(isFrameOf(encoded, body));
}

void checkReplyDecoder(std::span<const uint8_t> body) {
    constexpr size_t kHeader = kReplyHeaderSize - 4;
    const std::optional<sentrim::platform::ReplyFrame> frame = decodeReply(body);
    const bool wellFormed =
        body.size() >= kHeader && loadLe32(body.data() + 8) == body.size() - kHeader;
    FUZZ_CHECK(frame.has_value() == wellFormed);
    if (!frame) {
        return;
    }
    FUZZ_CHECK(frame->requestId == loadLe32(body.data()));
    FUZZ_CHECK(frame->status == loadLe32(body.data() + 4));
    FUZZ_CHECK(within(frame->output, body));
    FUZZ_CHECK(frame->output.size() == body.size() - kHeader);
    std::vector<uint8_t> encoded;
    encodeReply(encoded, frame->requestId, frame->status, frame->output);
    FUZZ_CHECK(isFrameOf(encoded, body));
}

// Follows the stream alongside the assembler and checks each of its answers against it.
class StreamFollower {
  public:
    StreamFollower(std::span<const uint8_t> stream, size_t maxBody)
        : stream_(stream), maxBody_(maxBody) {}

    // Takes the assembler's frames until it needs more bytes; false once the stream broke.
    bool drain(FrameAssembler& assembler, size_t received) {
        for (;;) {
            const size_t available = received - framed_;
            const uint32_t length = available >= 4 ? loadLe32(stream_.data() + framed_) : 0;
            std::span<const uint8_t> body;
            switch (assembler.next(body)) {
                case FrameAssembler::Status::kNeedMore:
                    FUZZ_CHECK(available < 4 || (length <= maxBody_ && available - 4 < length));
                    return true;
                case FrameAssembler::Status::kBroken:
                    FUZZ_CHECK(available >= 4 && length > maxBody_);
                    FUZZ_CHECK(assembler.brokenRequestId() ==
                               (available >= 8 ? loadLe32(stream_.data() + framed_ + 4) : 0));
                    return false;
                case FrameAssembler::Status::kFrame:
                    FUZZ_CHECK(available >= 4 && length <= maxBody_ && available - 4 >= length);
                    FUZZ_CHECK(body.size() == length);
                    FUZZ_CHECK(std::equal(body.begin(), body.end(),
                                          stream_.begin() + static_cast<ptrdiff_t>(framed_ + 4)));
                    framed_ += 4 + length;
                    decodeBoth(body);
                    break;
            }
        }
    }

    // The bytes still missing from the frame being received, when its length word is in.
    std::optional<size_t> missing(size_t received) const {
        const size_t available = received - framed_;
        if (available < 4) {
            return std::nullopt;
        }
        const uint32_t length = loadLe32(stream_.data() + framed_);
        if (length > maxBody_) {
            return std::nullopt;
        }
        return 4 + size_t{length} - std::min(available, 4 + size_t{length});
    }

  private:
    // The decoders get a copy of exactly the body's size, so a read past it is caught.
    static void decodeBoth(std::span<const uint8_t> body) {
        const std::vector<uint8_t> copy(body.begin(), body.end());
        checkRequestDecoder(copy);
        checkReplyDecoder(copy);
    }

    std::span<const uint8_t> stream_;
    size_t maxBody_;
    size_t framed_ = 0;  // stream offset of the frame being received
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const size_t maxBody = bodyLimit(in.byte());
    const std::span<const uint8_t> cuts = in.bytes(in.byte() % 8);
    const std::span<const uint8_t> stream = in.rest();

    FrameAssembler assembler(maxBody);
    StreamFollower follower(stream, maxBody);
    size_t received = 0;
    for (size_t read = 0; received < stream.size(); ++read) {
        const size_t wanted = assembler.bytesWanted();
        FUZZ_CHECK(wanted >= 1);
        if (const std::optional<size_t> missing = follower.missing(received)) {
            FUZZ_CHECK(wanted >= *missing);
        }
        const size_t cut = cuts.empty() ? 0 : cuts[read % cuts.size()];
        const size_t minimum = cut == 0 ? wanted : cut;
        const std::span<uint8_t> space = assembler.prepare(minimum);
        FUZZ_CHECK(space.size() >= minimum);
        // A read of "what it wants" takes whatever fits, as the socket readers do.
        const size_t limit = cut == 0 ? space.size() : cut;
        const size_t count = std::min({space.size(), limit, stream.size() - received});
        std::copy_n(stream.begin() + static_cast<ptrdiff_t>(received), count, space.begin());
        assembler.commit(count);
        received += count;
        if (!follower.drain(assembler, received)) {
            break;
        }
    }
    return 0;
}
