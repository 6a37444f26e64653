/*
 * Turns a byte stream into whole requests held between begin_ and end_. A reader calls next()
 * until it reports NeedMore, then has space() filled and tells received() how much came.
 */
#include "request_stream.h"

#include <cstring>

#include "sentrim/snt/protocol_message.h"
#include "server_requests.h"

namespace sentrim::snt {

using protocol::kHeaderSize;

std::span<uint8_t> RequestStream::space() {
    // Moves the held bytes only when the tail is full or nothing is held. The move overwrites what
    // an earlier payload span points at.
    if (begin_ > 0 && (end_ == buffer_.size() || begin_ == end_)) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    return std::span<uint8_t>(buffer_).subspan(end_);
}

void RequestStream::received(size_t count) {
    end_ += count <= buffer_.size() - end_ ? count : buffer_.size() - end_;
}

RequestStream::Status RequestStream::next(Request& request) {
    const std::span<const uint8_t> held(buffer_.data() + begin_, end_ - begin_);
    const auto header = protocol::decodeHeader(held);
    if (!header) {
        return Status::NeedMore;
    }
    const RequestFraming framing = framingOf(*header);
    if (framing == RequestFraming::Close) {
        return Status::TooLong;
    }
    // A header-only request takes its 8 bytes whatever its length says.
    const size_t payloadLength = framing == RequestFraming::HeaderOnly ? 0 : header->length;
    // A header announcing 12 payload bytes needs 20 in all; with 19 held, begin_ stays put and the
    // header is decoded again next time.
    if (held.size() < kHeaderSize + payloadLength) {
        return Status::NeedMore;
    }
    request.code = header->code;
    request.payload = held.subspan(kHeaderSize, payloadLength);
    request.answered = framing != RequestFraming::Drop;
    begin_ += kHeaderSize + payloadLength;
    return Status::Request;
}

}  // namespace sentrim::snt
