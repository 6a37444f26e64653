/*
 * Runs the receive loop of a session: each round reads one header, puts any payload into the
 * handover's single area and passes the message on. Because that area is shared, a round starts by
 * waiting for a pending release before it reads anything. The loop ends through a failed read, a
 * stop during the pause, or an oversized length.
 */
#include "session_messages.h"

#include <array>

#include "sentrim/snt/answer_kinds.h"
#include "sentrim/snt/protocol_codes.h"
#include "sentrim/snt/protocol_message.h"

namespace sentrim::snt {

ReceiveEnd receiveMessages(const MessageSource& source, AnswerHandover& handover) {
    static_assert(AnswerHandover::kAreaSize == protocol::kMaxAnswerPayload);
    static_assert(AnswerHandover::kKindCount == protocol::kAnswerKindCount);
    for (;;) {
        if (handover.releasePending()) {
            // The next message waits where it is until the area is free again.
            source.awaitMessage();
            handover.awaitRelease();
        }
        std::array<uint8_t, protocol::kHeaderSize> headerBytes{};
        if (!source.readExactly(headerBytes.data(), headerBytes.size())) {
            return ReceiveEnd::Closed;
        }
        const protocol::MessageHeader header = *protocol::decodeHeader(headerBytes);
        if (header.code == 0) {
            continue;  // a header of code 0 is skipped, its length with it
        }
        // This must come before `first()`, which is undefined for a count beyond the area. The
        // announced bytes stay unread, so the next header could not be found.
        if (!protocol::answerPayloadFits(header)) {
            return ReceiveEnd::Oversize;
        }
        const std::span<uint8_t> payload = handover.area().first(header.length);
        if (header.length != 0 && !source.readExactly(payload.data(), payload.size())) {
            return ReceiveEnd::Closed;
        }
        if (protocol::isErrorEvent(header.code)) {
            const auto value0 = protocol::payloadWord(payload, 0);
            const auto value1 = protocol::payloadWord(payload, 1);
            if (value0 && value1) {
                handover.raiseEvent(*value0, *value1);
            }
            continue;  // an event too short for its two words is dropped
        }
        if (const auto kind = protocol::answerKind(header.code)) {
            handover.deliver(static_cast<size_t>(*kind), protocol::isFailureAnswer(header.code),
                             header.length);
            continue;
        }
        // The payload has been read by now, so after the pause the stream stands at the next
        // header.
        if (!source.pauseAfterUnknown()) {
            return ReceiveEnd::Closed;
        }
    }
}

}  // namespace sentrim::snt
