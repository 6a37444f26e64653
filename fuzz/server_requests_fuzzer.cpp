// Fuzz target: the monitoring server's request handling from raw bytes, as a connection takes
// them off the stream (framingOf, then RequestHandlers::handle over a scripted board).
//
// Input: byte 0 chooses read-only service (bit 0) and a board whose every call fails (bit 1);
// the rest is the byte stream a client sends, cut into requests as the connection cuts it. The
// stream ends where a request would need more bytes than remain, or where the connection would
// close.
//
// Invariants: the connection closes exactly for a length above 2048 and never reads more than it
// holds; undefined codes get no answer and make no call; every defined request gets exactly one
// answer whose code is its answer or failure code, whose length is the fixed length of that
// answer and whose bytes are exactly header plus payload; a temperature reading never fails; a
// read-only server and a write too short for its words never reach the board with a write.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "scripted_server_board.h"
#include "sentrim/snt/protocol_codes.h"
#include "sentrim/snt/protocol_items.h"
#include "server_requests.h"

namespace {

using namespace sentrim::snt;
using namespace sentrim::snt::protocol;

void forwarder(uint32_t, uint32_t, uintptr_t) {}

// The payload length of the success answer to a defined request.
uint32_t answerLength(const ItemRequest& request) {
    switch (request.operation) {
        case Operation::Read:
            switch (request.item.subject) {
                case Subject::SystemInfo:
                    return kSystemInfoLength;
                case Subject::ErrorLog:
                    return kErrorLogLength;
                case Subject::Fan:
                    return 8;
                default:
                    return 4;
            }
        case Operation::ThresholdRead:
            return request.item.subject == Subject::Temperature ? 4 : 12;
        case Operation::Write:
            return 0;
    }
    return 0;
}

// How many payload words a write needs.
size_t wordsNeeded(const Item& item) {
    switch (item.subject) {
        case Subject::Fan:
        case Subject::Voltage:
            return 3;
        case Subject::Watchdog:
            return 2;
        default:
            return 1;
    }
}

bool calledAWrite(const std::vector<std::string>& calls) {
    for (const std::string& call : calls) {
        if (call.rfind("set", 0) == 0 || call.rfind("editRecord", 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sentrim::fuzz::FuzzInput input(data, size);
    const uint8_t flags = input.byte();
    const bool readOnly = (flags & 1) != 0;
    ScriptedServerBoard board;
    board.result = (flags & 2) != 0 ? 0 : 1;
    RequestHandlers handlers(board, readOnly, EventForwarding{&forwarder, 0x10});

    while (input.remaining() >= kHeaderSize) {
        const std::optional<MessageHeader> header = decodeHeader(input.bytes(kHeaderSize));
        FUZZ_CHECK(header.has_value());
        const RequestFraming framing = framingOf(*header);
        FUZZ_CHECK((framing == RequestFraming::Close) == (header->length > kMaxRequestPayload));
        if (framing == RequestFraming::Close) {
            break;
        }
        std::span<const uint8_t> payload;
        if (framing != RequestFraming::HeaderOnly) {
            if (input.remaining() < header->length) {
                break;  // the connection would wait for the rest
            }
            payload = input.bytes(header->length);
            FUZZ_CHECK(payload.size() == header->length && payload.size() <= kMaxRequestPayload);
        }
        board.calls.clear();
        const std::span<const uint8_t> answer = handlers.handle(header->code, payload);
        const std::optional<ItemRequest> request = decodeItemRequest(header->code);
        const bool subscription = isSubscriptionRequest(header->code);
        if (framing == RequestFraming::Drop) {
            FUZZ_CHECK(!request && !subscription);
            FUZZ_CHECK(answer.empty() && board.calls.empty());
            continue;
        }
        FUZZ_CHECK(request.has_value() || subscription);
        FUZZ_CHECK(answer.size() >= kHeaderSize);
        const MessageHeader answered = *decodeHeader(answer);
        FUZZ_CHECK(answer.size() == kHeaderSize + answered.length);
        const bool failed = answered.code == failureCode(header->code);
        FUZZ_CHECK(failed || answered.code == answerCode(header->code));
        FUZZ_CHECK(failed == isFailureAnswer(answered.code));
        if (subscription) {
            FUZZ_CHECK(answered.length == 0 && board.calls.size() == 1);
            continue;
        }
        FUZZ_CHECK(answered.length == (failed ? 0 : answerLength(*request)));
        if (request->operation == Operation::Read &&
            request->item.subject == Subject::Temperature) {
            FUZZ_CHECK(!failed);
        }
        if (request->operation == Operation::Write) {
            const bool tooShort = payload.size() / 4 < wordsNeeded(request->item);
            if (readOnly || tooShort) {
                FUZZ_CHECK(failed && board.calls.empty());
            } else {
                FUZZ_CHECK(calledAWrite(board.calls));
                FUZZ_CHECK(failed == (board.result == 0));
            }
        } else {
            FUZZ_CHECK(board.calls.size() == 1);
            const bool temperatureReading = request->operation == Operation::Read &&
                                            request->item.subject == Subject::Temperature;
            FUZZ_CHECK(failed == (board.result == 0 && !temperatureReading));
        }
    }
    return 0;
}
