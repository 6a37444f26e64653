// The monitoring server's requests: how each is taken off the connection (from its header alone)
// and the answer each gets from the board. No I/O: the connection (server_connection.h) reads
// and sends, so the handling can be tested and fuzzed from bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sentrim/snt/protocol_items.h"
#include "sentrim/snt/protocol_message.h"
#include "server_board.h"

namespace sentrim::snt {

enum class RequestFraming {
    HeaderOnly,    // take the 8 header bytes (system information, error log, the event requests)
    WholeMessage,  // take the header and the `length` bytes it announces, then handle them
    Drop,          // a code the server does not define: take header and `length` bytes, no answer
    Close,         // a `length` above 2048: close the connection
};
RequestFraming framingOf(const protocol::MessageHeader& header);

// The error-event subscription a connection asks for: the forwarding routine and its context
// (the address of the connection's socket variable).
struct EventForwarding {
    ErrorEventHandler routine = nullptr;
    uintptr_t context = 0;
};

class RequestHandlers {
  public:
    // `readOnly`: every write request gets its failure answer without reaching the board.
    RequestHandlers(ServerBoard& board, bool readOnly, EventForwarding forwarding);

    // Handles one request taken off the connection (`payload`: the bytes after its header; empty
    // for a header-only request) and gives the whole answer to send, or nothing for a request
    // that gets no answer. The answer stays valid until the next call.
    std::span<const uint8_t> handle(uint32_t code, std::span<const uint8_t> payload);

  private:
    std::span<const uint8_t> send(const protocol::Message& message);
    std::span<const uint8_t> reading(uint32_t code, const protocol::Item& item);
    std::span<const uint8_t> thresholdRead(uint32_t code, const protocol::Item& item);
    std::span<const uint8_t> write(uint32_t code, const protocol::Item& item,
                                   std::span<const uint8_t> payload);
    std::span<const uint8_t> subscription(uint32_t code);

    ServerBoard& board_;
    const bool readOnly_;
    const EventForwarding forwarding_;
    std::vector<uint8_t> answer_;  // the largest answer: header and the 65536-byte error log
};

}  // namespace sentrim::snt
