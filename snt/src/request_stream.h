// The requests of one client connection cut out of the bytes as they arrive, in any pieces: each
// request's header tells how much of the stream it takes (header only, or header and payload).
// Both monitoring servers (the library's and sentrimd's) read through it, taking whatever has
// arrived with one read. The buffer holds at most two whole requests, so a client can never make
// a server hold more than that for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sentrim/snt/protocol_codes.h"

namespace sentrim::snt {

class RequestStream {
  public:
    static constexpr size_t kCapacity = 2 * protocol::kRequestBufferSize;

    enum class Status {
        NeedMore,  // no whole request is in the buffer yet
        Request,   // next() gave one
        TooLong,   // a request announces more than 2048 payload bytes: close the connection
    };

    struct Request {
        uint32_t code = 0;
        // The bytes after the header (empty for a header-only request); valid until the next
        // call of space() or next().
        std::span<const uint8_t> payload;
        bool answered = false;  // false: a code the server does not define, taken and dropped
    };

    // Where the next bytes from the connection go; never empty while no whole request waits
    // in the buffer (the buffer is compacted first).
    std::span<uint8_t> space();
    // `count` bytes were written at the front of space().
    void received(size_t count);

    // Takes the next whole request off the buffer.
    Status next(Request& request);

    // Bytes held that no request has taken yet.
    size_t buffered() const { return end_ - begin_; }

  private:
    std::array<uint8_t, kCapacity> buffer_{};
    size_t begin_ = 0;
    size_t end_ = 0;
};

}  // namespace sentrim::snt
