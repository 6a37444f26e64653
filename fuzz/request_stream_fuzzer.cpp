// The monitoring servers cutting a connection's bytes into requests (RequestStream), the bytes
// arriving in pieces of the sizes the input gives.
//
// Input: 1 byte, the largest piece (1 to 256 bytes; each piece's size is drawn from the bytes
// that follow it); the rest is the stream.
//
// Invariants: the requests come out exactly as an independent walk of the framing cuts them
// (code, payload bytes, whether the server answers the code), however the stream is cut; the
// stream ends as too long exactly at a header announcing more than 2048 payload bytes; while no
// whole request waits, there is room for more bytes; no more than the buffer's capacity is ever
// held.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "request_stream.h"
#include "sentrim/snt/protocol_items.h"

namespace {

using sentrim::snt::RequestStream;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Cut {
    uint32_t code = 0;
    std::vector<uint8_t> payload;
    bool answered = false;
};

struct Walk {
    std::vector<Cut> requests;
    bool tooLong = false;
};

// System information, the error log and the two subscription requests take their header alone.
bool headerOnly(uint32_t code) {
    return code == 0x20001 || code == 0x2000A || code == 0x420000 || code == 0x440000;
}

Walk walk(std::span<const uint8_t> stream) {
    Walk result;
    size_t at = 0;
    while (stream.size() - at >= 8) {
        const uint32_t code = le32(stream.data() + at);
        const uint32_t length = le32(stream.data() + at + 4);
        if (length > 2048) {
            result.tooLong = true;
            return result;
        }
        const size_t taken = headerOnly(code) ? 0 : length;
        if (stream.size() - at - 8 < taken) {
            return result;
        }
        Cut cut;
        cut.code = code;
        cut.payload.assign(stream.begin() + static_cast<ptrdiff_t>(at + 8),
                           stream.begin() + static_cast<ptrdiff_t>(at + 8 + taken));
        cut.answered =
            headerOnly(code) || sentrim::snt::protocol::decodeItemRequest(code).has_value();
        result.requests.push_back(std::move(cut));
        at += 8 + taken;
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sentrim::fuzz::FuzzInput input(data, size);
    const size_t largestPiece = static_cast<size_t>(input.byte()) + 1;
    const std::span<const uint8_t> stream = input.rest();
    const Walk expected = walk(stream);

    RequestStream requests;
    std::vector<Cut> seen;
    bool tooLong = false;
    size_t at = 0;
    while (!tooLong) {
        // Take every whole request first, as the server does before it reads again.
        RequestStream::Request request;
        RequestStream::Status status;
        while ((status = requests.next(request)) == RequestStream::Status::Request) {
            seen.push_back(Cut{request.code,
                               std::vector<uint8_t>(request.payload.begin(), request.payload.end()),
                               request.answered});
        }
        if (status == RequestStream::Status::TooLong) {
            tooLong = true;
            break;
        }
        if (at == stream.size()) {
            break;
        }
        const std::span<uint8_t> space = requests.space();
        FUZZ_CHECK(!space.empty());
        const size_t piece = std::min(
            {space.size(), stream.size() - at, 1 + static_cast<size_t>(stream[at]) % largestPiece});
        std::memcpy(space.data(), stream.data() + at, piece);
        requests.received(piece);
        at += piece;
        FUZZ_CHECK(requests.buffered() <= RequestStream::kCapacity);
    }
    FUZZ_CHECK(tooLong == expected.tooLong);
    FUZZ_CHECK(seen.size() == expected.requests.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        FUZZ_CHECK(seen[i].code == expected.requests[i].code);
        FUZZ_CHECK(seen[i].payload == expected.requests[i].payload);
        FUZZ_CHECK(seen[i].answered == expected.requests[i].answered);
    }
    return 0;
}
