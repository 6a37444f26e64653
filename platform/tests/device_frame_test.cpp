// The framing codec: request and reply frames, their decoders' checks of lengths carried in the
// bytes, and the assembler that cuts a byte stream into frames however it was split up.
#include "sentrim/platform/device_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "sentrim/platform/byte_order.h"

namespace sentrim::platform {
namespace {

// Feeds the framing codec hand-built bytes and checks what comes back. pattern() makes payloads,
// the encoders wrap them in a frame that starts with a four-byte length word, and the decoders get
// the body after that word. The assembler tests follow the same path through prepare(), a copy
// into the space, commit() and next(), in that order, since next() can only yield bytes that have
// been committed. The helpers keep no state, and each assembler is local to its test or loop pass.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// The body of an encoded frame: everything after its length word.
std::span<const uint8_t> bodyOf(const std::vector<uint8_t>& frame) {
    return std::span<const uint8_t>(frame).subspan(4);
}

TEST(DeviceFrameTest, RequestRoundTrips) {
    // No input at all and the largest payload are the two ends of the accepted range.
    for (const size_t inputSize : {size_t{0}, size_t{1}, size_t{13}, size_t{kMaxFramePayload}}) {
        SCOPED_TRACE(inputSize);
        const std::vector<uint8_t> input = pattern(inputSize, 3);
        std::vector<uint8_t> frame = {0xEE};  // encoding appends to what is there
        encodeRequest(frame, 0x01020304, 0xD0D, input, 77);
        ASSERT_EQ(frame.size(), 1 + kRequestHeaderSize + inputSize);
        EXPECT_EQ(frame[0], 0xEE);
        // The length word does not count itself: with 13 input bytes it holds kRequestHeaderSize +
        // 9, while the frame takes kRequestHeaderSize + 13 bytes.
        EXPECT_EQ(loadLe32(frame.data() + 1), kRequestHeaderSize - 4 + inputSize);

        // Five bytes are skipped: the 0xEE marker that was there before encoding and the four of
        // the length word.
        const std::optional<RequestFrame> decoded =
            decodeRequest(std::span<const uint8_t>(frame).subspan(5));
        ASSERT_TRUE(decoded);
        EXPECT_FALSE(decoded->malformed);
        EXPECT_EQ(decoded->requestId, 0x01020304u);
        EXPECT_EQ(decoded->controlCode, 0xD0Du);
        EXPECT_EQ(decoded->outputCapacity, 77u);
        EXPECT_TRUE(
            std::equal(decoded->input.begin(), decoded->input.end(), input.begin(), input.end()));
    }
}

TEST(DeviceFrameTest, ReplyRoundTrips) {
    for (const size_t outputSize : {size_t{0}, size_t{1}, size_t{512}, size_t{kMaxFramePayload}}) {
        SCOPED_TRACE(outputSize);
        const std::vector<uint8_t> output = pattern(outputSize, 9);
        std::vector<uint8_t> frame;
        encodeReply(frame, 42, 5, output);
        ASSERT_EQ(frame.size(), kReplyHeaderSize + outputSize);
        EXPECT_EQ(loadLe32(frame.data()), kReplyHeaderSize - 4 + outputSize);

        const std::optional<ReplyFrame> decoded = decodeReply(bodyOf(frame));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->requestId, 42u);
        EXPECT_EQ(decoded->status, 5u);
        // With both end iterators given, std::equal also compares the lengths, so a truncated
        // output fails here instead of matching as a prefix.
        EXPECT_TRUE(std::equal(decoded->output.begin(), decoded->output.end(), output.begin(),
                               output.end()));
    }
}

TEST(DeviceFrameTest, BodiesShorterThanAHeaderDecodeToNothing) {
    const std::vector<uint8_t> bytes(kRequestHeaderSize, 0);
    // The loop stops just short of a whole header without its length word. That next size is a
    // valid request with no input, which RequestRoundTrips decodes.
    for (size_t size = 0; size < kRequestHeaderSize - 4; ++size) {
        EXPECT_FALSE(decodeRequest(std::span(bytes).first(size))) << size;
    }
    for (size_t size = 0; size < kReplyHeaderSize - 4; ++size) {
        EXPECT_FALSE(decodeReply(std::span(bytes).first(size))) << size;
    }
}

// A wrong input length still gives a frame, only flagged malformed and with its input left empty.
// A body too short for the header gives nothing at all.
TEST(DeviceFrameTest, RequestWhoseInputLengthIsWrongIsMalformed) {
    struct Case {
        const char* name;
        uint32_t announced;
        size_t carried;
    };
    // Adding 0xFFFFFFFF to a header size in 32 bits comes out one less than that size, so a check
    // on such a sum would let the wrapping case pass. In the last case both lengths agree, and
    // only the payload limit makes it malformed.
    const Case cases[] = {
        {"announces more than it carries", 8, 4},
        {"announces less than it carries", 2, 4},
        {"announces bytes but carries none", 1, 0},
        {"announces a length that wraps", 0xFFFFFFFF, 3},
        {"carries more than the largest payload", kMaxFramePayload + 1, kMaxFramePayload + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body(kRequestHeaderSize - 4 + c.carried, 0xAB);
        // A request body starts with four little-endian words: request id at 0, control code at 4,
        // input length at 8 and output capacity at 12. The input follows them.
        storeLe32(body.data(), 7);
        storeLe32(body.data() + 4, 0x123);
        storeLe32(body.data() + 8, c.announced);
        storeLe32(body.data() + 12, 64);
        const std::optional<RequestFrame> decoded = decodeRequest(body);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->malformed);
        EXPECT_TRUE(decoded->input.empty());
        // The header is still read, so that the request can be answered with a failure.
        EXPECT_EQ(decoded->requestId, 7u);
        EXPECT_EQ(decoded->controlCode, 0x123u);
    }
}

// Unlike a request, a reply with a wrong length is dropped whole: decodeReply() returns nothing,
// not even the id. The body carries four output bytes, so 3 and 5 miss by one on either side.
TEST(DeviceFrameTest, ReplyWhoseLengthDisagreesWithItsBytesIsRejected) {
    for (const uint32_t announced : {0u, 3u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(announced);
        std::vector<uint8_t> body(kReplyHeaderSize - 4 + 4, 0);
        storeLe32(body.data() + 8, announced);
        EXPECT_FALSE(decodeReply(body));
    }
}

// A stream of frames of different sizes, as the client would read it.
struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> bodies;
};

// Builds six replies with ids 1 to 6, keeping each body without its length word beside the joined
// bytes. The bodies are what next() should yield, in the same order.
Stream sampleStream() {
    Stream stream;
    const size_t sizes[] = {0, 1, 5, 4096, 10000, 3};
    uint32_t id = 1;
    for (const size_t size : sizes) {
        std::vector<uint8_t> frame;
        encodeReply(frame, id++, 0, pattern(size, static_cast<uint8_t>(size)));
        stream.bodies.emplace_back(frame.begin() + 4, frame.end());
        stream.bytes.insert(stream.bytes.end(), frame.begin(), frame.end());
    }
    return stream;
}

TEST(FrameAssemblerTest, YieldsTheSameFramesHoweverTheStreamIsCut) {
    const Stream stream = sampleStream();
    // Chunks of one to three bytes split even the length words, 4095 and 4097 fall on either side
    // of the 4096-byte payload, and the last size delivers all six frames in one commit.
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4095},
                               size_t{4097}, stream.bytes.size()}) {
        SCOPED_TRACE(chunk);
        FrameAssembler assembler(64 * 1024);
        std::vector<std::vector<uint8_t>> seen;
        for (size_t at = 0; at < stream.bytes.size();) {
            const size_t count = std::min(chunk, stream.bytes.size() - at);
            const std::span<uint8_t> space = assembler.prepare(count);
            // This must stop the test, because the copy below would otherwise write past the
            // space.
            ASSERT_GE(space.size(), count);
            std::copy_n(stream.bytes.begin() + static_cast<ptrdiff_t>(at), count, space.begin());
            assembler.commit(count);
            at += count;
            std::span<const uint8_t> body;
            FrameAssembler::Status status;
            // One commit can complete several frames, so next() is called until it has no more.
            // Each body is copied out before the following call, so the comparison does not depend
            // on how long the view stays valid.
            while ((status = assembler.next(body)) == FrameAssembler::Status::kFrame) {
                seen.emplace_back(body.begin(), body.end());
            }
            ASSERT_EQ(status, FrameAssembler::Status::kNeedMore);
        }
        EXPECT_EQ(seen, stream.bodies);
    }
}

TEST(FrameAssemblerTest, ReadingWhatItWantsCompletesALargeFrame) {
    // Reads sized by bytesWanted() must grow with the frame, or a frame larger than one read
    // would never fit in the space handed out.
    std::vector<uint8_t> large;
    encodeReply(large, 9, 0, pattern(300000, 1));
    // The limit applies to the body, so it is the reply header without its length word plus the
    // largest payload.
    FrameAssembler assembler(kReplyHeaderSize - 4 + kMaxFramePayload);
    // Even an empty assembler must want something, or a reader using this number would ask for
    // zero bytes and never get started.
    EXPECT_GE(assembler.bytesWanted(), 1u);

    // Only the length word has arrived: the rest of the frame is wanted.
    std::span<uint8_t> space = assembler.prepare(4);
    std::copy_n(large.begin(), 4, space.begin());
    assembler.commit(4);
    std::span<const uint8_t> body;
    EXPECT_EQ(assembler.next(body), FrameAssembler::Status::kNeedMore);
    const size_t wanted = assembler.bytesWanted();
    EXPECT_GE(wanted, large.size() - 4);

    space = assembler.prepare(wanted);
    ASSERT_GE(space.size(), large.size() - 4);
    std::copy(large.begin() + 4, large.end(), space.begin());
    // Only the bytes really copied are committed. The space may be larger than that, and counting
    // the rest would turn unwritten bytes into frames.
    assembler.commit(large.size() - 4);
    ASSERT_EQ(assembler.next(body), FrameAssembler::Status::kFrame);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), large.begin() + 4, large.end()));
    EXPECT_EQ(assembler.next(body), FrameAssembler::Status::kNeedMore);
}

TEST(FrameAssemblerTest, FrameLargerThanTheLimitBreaksTheStream) {
    constexpr size_t kLimit = 64;
    std::vector<uint8_t> fits;
    // The payload is chosen so that the body, header words included, is exactly 64 bytes. The
    // other frame carries one byte more and has a body of 65.
    encodeReply(fits, 1, 0, pattern(kLimit - (kReplyHeaderSize - 4), 0));
    std::vector<uint8_t> tooLarge;
    encodeReply(tooLarge, 0xCAFE, 0, pattern(kLimit - (kReplyHeaderSize - 4) + 1, 0));

    struct Case {
        const char* name;
        size_t arrived;  // bytes of the oversized frame that have arrived
        uint32_t expectedId;
    };
    // The request id takes bytes 4 to 7 of a frame. Seven arrived bytes leave it one short, so it
    // is reported as 0, and the eighth completes it.
    const Case cases[] = {
        {"only its length arrived", 4, 0},
        {"part of its request id arrived", 7, 0},
        {"its request id arrived", 8, 0xCAFE},
        {"all of it arrived", tooLarge.size(), 0xCAFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameAssembler assembler(kLimit);
        std::vector<uint8_t> bytes = fits;
        bytes.insert(bytes.end(), tooLarge.begin(),
                     tooLarge.begin() + static_cast<ptrdiff_t>(c.arrived));
        // Both frames go in at once, up to 68 + 69 = 137 bytes: the limit of 64 bounds a single
        // body, not what is held at one time.
        const std::span<uint8_t> space = assembler.prepare(bytes.size());
        std::copy(bytes.begin(), bytes.end(), space.begin());
        assembler.commit(bytes.size());

        std::span<const uint8_t> body;
        // A frame of exactly the limit is accepted and comes out before the break.
        ASSERT_EQ(assembler.next(body), FrameAssembler::Status::kFrame);
        EXPECT_EQ(body.size(), kLimit);
        // The length word alone is enough to break the stream, without waiting for the body.
        EXPECT_EQ(assembler.next(body), FrameAssembler::Status::kBroken);
        EXPECT_EQ(assembler.brokenRequestId(), c.expectedId);
        // The stream stays broken.
        EXPECT_EQ(assembler.next(body), FrameAssembler::Status::kBroken);
    }
}

TEST(FrameAssemblerTest, CommitNeverCountsMoreThanTheSpaceHandedOut) {
    FrameAssembler assembler(64);
    const std::span<uint8_t> space = assembler.prepare(8);
    // The whole space is cleared, not just the eight bytes asked for, because prepare() may hand
    // out more and the commit below counts all of it.
    std::fill(space.begin(), space.end(), 0);
    assembler.commit(space.size() + 100);
    // Only the handed-out space counts: its zero bytes are empty frames, then more is needed.
    std::span<const uint8_t> body;
    size_t frames = 0;
    while (assembler.next(body) == FrameAssembler::Status::kFrame) {
        EXPECT_TRUE(body.empty());
        ++frames;
    }
    // Four zero bytes are a length word of 0 and so one empty frame: a space of 8 gives 2 frames.
    // The assembler passes such bodies on, although the decoders reject them as too short.
    EXPECT_EQ(frames, space.size() / 4);
}

}  // namespace
}  // namespace sentrim::platform
