/*
 * Answers client requests by calling the board and encoding what it returns. framingOf() first
 * settles how many bytes a request takes from the stream; handle() then picks a handler by code,
 * operation and subject. The handlers build their answers in the one buffer answer_, so a returned
 * span holds good only until the next handle() call, and one object must not serve two requests at
 * once.
 */
#include "server_requests.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "board_parameter_places.h"
#include "record_words.h"
#include "sentrim/snt/protocol_answers.h"
#include "sentrim/snt/protocol_items.h"

namespace sentrim::snt {

using namespace protocol;

namespace {

uint32_t bits(int32_t value) {
    return static_cast<uint32_t>(value);
}

int32_t number(uint32_t word) {
    return static_cast<int32_t>(word);
}

}  // namespace

// An undefined code gives Drop rather than Close: its payload is still taken off the stream, so
// the next header is found in the right place.
RequestFraming framingOf(const MessageHeader& header) {
    if (!requestPayloadFits(header)) {
        return RequestFraming::Close;
    }
    if (takesHeaderOnly(header.code)) {
        return RequestFraming::HeaderOnly;
    }
    return decodeItemRequest(header.code) ? RequestFraming::WholeMessage : RequestFraming::Drop;
}

// The buffer is sized once for the largest answer, the error log behind its header, so no handler
// has to grow it.
RequestHandlers::RequestHandlers(ServerBoard& board, bool readOnly, EventForwarding forwarding)
    : board_(board),
      readOnly_(readOnly),
      forwarding_(forwarding),
      answer_(kHeaderSize + kErrorLogLength) {}

std::span<const uint8_t> RequestHandlers::handle(uint32_t code, std::span<const uint8_t> payload) {
    if (isSubscriptionRequest(code)) {
        return subscription(code);
    }
    const std::optional<ItemRequest> request = decodeItemRequest(code);
    // An empty span means there is no answer to send. ServerConnection doesn't get this far with
    // such codes, since it skips requests marked as not answered.
    if (!request) {
        return {};
    }
    switch (request->operation) {
        case Operation::Read:
            return reading(code, request->item);
        case Operation::ThresholdRead:
            return thresholdRead(code, request->item);
        case Operation::Write:
            return write(code, request->item, payload);
    }
    return {};
}

// Copies the message into answer_ because callers pass temporaries; a span into the message itself
// would dangle once the handler returns.
std::span<const uint8_t> RequestHandlers::send(const Message& message) {
    const std::span<const uint8_t> bytes = message.bytes();
    std::copy(bytes.begin(), bytes.end(), answer_.begin());
    return {answer_.data(), bytes.size()};
}

std::span<const uint8_t> RequestHandlers::reading(uint32_t code, const Item& item) {
    std::span<uint8_t, kHeaderSize> header(answer_.data(), kHeaderSize);
    switch (item.subject) {
        case Subject::SystemInfo: {
            SystemInfoRecord record;
            if (board_.systemInfo(record) == 0) {
                return send(failureAnswer(code));
            }
            // The header is written only after the board call succeeded; a failure answer replaces
            // the whole message instead.
            encodeHeader(header, answerHeader(code, kSystemInfoLength));
            std::memcpy(answer_.data() + kHeaderSize, record.bytes, kSystemInfoLength);
            return {answer_.data(), kHeaderSize + kSystemInfoLength};
        }
        case Subject::ErrorLog: {
            // A first word of 0 asks for the log in the firmware's flash.
            uint8_t* log = answer_.data() + kHeaderSize;
            // The log is read in place behind the header, which saves copying 64 KiB. The buffer
            // still holds bytes of earlier answers, so the first word must be cleared for every
            // request.
            std::fill(log, log + 4, uint8_t{0});
            if (board_.errorLog(log) == 0) {
                return send(failureAnswer(code));
            }
            encodeHeader(header, answerHeader(code, kErrorLogLength));
            return {answer_.data(), kHeaderSize + kErrorLogLength};
        }
        case Subject::Temperature:
            // A failed reading travels as -1 in a normal answer.
            return send(answer(code, {bits(board_.thermal(item.selector))}));
        case Subject::Fan: {
            int32_t speed = 0;
            int32_t status = 0;
            // Speed and status travel only when the call succeeds, so the zeros they start with
            // are never sent as a reading.
            if (board_.fanSpeed(item.selector, speed, status) == 0) {
                return send(failureAnswer(code));
            }
            return send(answer(code, {bits(speed), bits(status)}));
        }
        case Subject::Voltage: {
            int32_t millivolts = 0;
            if (board_.voltage(item.selector, millivolts) == 0) {
                return send(failureAnswer(code));
            }
            return send(answer(code, {bits(millivolts)}));
        }
        default:
            return {};
    }
}

std::span<const uint8_t> RequestHandlers::thresholdRead(uint32_t code, const Item& item) {
    int32_t enable = 0;
    int32_t firstLimit = 0;
    int32_t secondLimit = 0;
    switch (item.subject) {
        case Subject::Temperature: {
            int32_t threshold = 0;
            if (board_.thermalThreshold(item.selector, threshold) == 0) {
                return send(failureAnswer(code));
            }
            return send(answer(code, {bits(threshold)}));
        }
        case Subject::Fan:
            if (board_.fanThreshold(item.selector, enable, firstLimit, secondLimit) == 0) {
                return send(failureAnswer(code));
            }
            break;
        case Subject::Voltage:
            if (board_.voltageThreshold(item.selector, enable, firstLimit, secondLimit) == 0) {
                return send(failureAnswer(code));
            }
            break;
        default:
            return {};
    }
    // Limits travel in reverse order of the board call's arguments: second limit, first limit,
    // enable. write() reads its words in the same order, so both must change together.
    return send(answer(code, {bits(secondLimit), bits(firstLimit), bits(enable)}));
}

std::span<const uint8_t> RequestHandlers::write(uint32_t code, const Item& item,
                                                std::span<const uint8_t> payload) {
    // A payload too short for the words a write needs is a failure, never read as zeros.
    const std::optional<uint32_t> word0 = payloadWord(payload, 0);
    const std::optional<uint32_t> word1 = payloadWord(payload, 1);
    const std::optional<uint32_t> word2 = payloadWord(payload, 2);
    // Stays 0 when no branch below applies, so a short payload or a subject that can't be written
    // gets the failure answer.
    int32_t done = 0;
    // Tested first, so a read-only server makes no board call for a write, whatever the payload
    // holds.
    if (readOnly_) {
        done = 0;
    } else if (item.subject == Subject::Temperature && word0) {
        done = board_.setThermalThreshold(item.selector, number(*word0));
    } else if (item.subject == Subject::Fan && word2) {
        // Having word 2 implies words 0 and 1. Payload words 10, 20, 1 set enable 1, first limit
        // 20 and second limit 10.
        done =
            board_.setFanThreshold(item.selector, number(*word2), number(*word1), number(*word0));
    } else if (item.subject == Subject::Voltage && word2) {
        done = board_.setVoltageThreshold(item.selector, number(*word2), number(*word1),
                                          number(*word0));
    } else if (item.subject == Subject::BoardParameter && word0) {
        // Stored as received.
        const std::optional<size_t> offset = boardParameterOffset(item.selector);
        // A selector with no place in the record fails without the record being opened for
        // editing.
        done = offset ? board_.editRecord([&](BiosParameterRecord& record) {
            setRecordWord(record, *offset, *word0);
            return true;
        })
                      : 0;
    } else if (item.subject == Subject::Watchdog && word1) {
        // Stored as received: no check of the time for mode 1, and mode 0 overwrites the time
        // too (the API's setter checks both; a client talks to the board as it is).
        done = board_.editRecord([&](BiosParameterRecord& record) {
            // Time and mode change in one edit under the record's lock, so no other edit can come
            // between them. Payload words 60, 1 store time 60 and mode 1.
            setRecordWord(record, KBIO_BPR_WATCHDOG_TIME, *word0);
            setRecordWord(record, KBIO_BPR_WATCHDOG_MODE, *word1);
            return true;
        });
    }
    return send(done != 0 ? answer(code) : failureAnswer(code));
}

// Works on a read-only server too, as readOnly_ isn't consulted. The context passed on is the
// address of the connection's socket variable, so the subscription must end before that connection
// object does.
std::span<const uint8_t> RequestHandlers::subscription(uint32_t code) {
    const int32_t done = code == kSubscribeEvents
                             ? board_.subscribe(forwarding_.routine, forwarding_.context)
                             : board_.unsubscribe();
    return send(done != 0 ? answer(code) : failureAnswer(code));
}

}  // namespace sentrim::snt
