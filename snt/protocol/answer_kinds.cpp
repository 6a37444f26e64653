/*
 * Maps a message code to the kind of answer it is, or to nothing when it is no known answer. The
 * code is first turned back into the request it answers; decodeItemRequest then splits that into
 * an operation and an item, and one helper per operation picks the kind from the item's subject.
 * The selector plays no part, so the read answers of all voltage rails share one kind. No state is
 * kept between calls.
 */
#include "sentrim/snt/answer_kinds.h"

#include "sentrim/snt/protocol_codes.h"
#include "sentrim/snt/protocol_items.h"

namespace sentrim::snt::protocol {

namespace {

std::optional<AnswerKind> readingKind(Subject subject) {
    switch (subject) {
        case Subject::Temperature:
            return AnswerKind::Temperature;
        case Subject::Voltage:
            return AnswerKind::Voltage;
        case Subject::Fan:
            return AnswerKind::FanSpeed;
        case Subject::SystemInfo:
            return AnswerKind::SystemInfo;
        case Subject::ErrorLog:
            return AnswerKind::ErrorLog;
        default:
            return std::nullopt;
    }
}

std::optional<AnswerKind> thresholdReadKind(Subject subject) {
    switch (subject) {
        case Subject::Temperature:
            return AnswerKind::TemperatureThresholdRead;
        case Subject::Fan:
            return AnswerKind::FanThresholdRead;
        case Subject::Voltage:
            return AnswerKind::VoltageThresholdRead;
        default:
            return std::nullopt;
    }
}

std::optional<AnswerKind> writeKind(Subject subject) {
    switch (subject) {
        case Subject::Temperature:
            return AnswerKind::TemperatureThresholdWrite;
        case Subject::Voltage:
            return AnswerKind::VoltageThresholdWrite;
        case Subject::Fan:
            return AnswerKind::FanThresholdWrite;
        case Subject::Watchdog:
            return AnswerKind::WatchdogWrite;
        case Subject::BoardParameter:
            return AnswerKind::ParameterWrite;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Success and failure answers to one request give the same kind, so a caller that must tell them
// apart has to look at the code itself.
std::optional<AnswerKind> answerKind(uint32_t code) {
    if (code == kSubscriptionAnswer || code == kSubscriptionFailure) {
        return AnswerKind::EventSubscription;
    }
    // An answer is its request's code plus 0x10000, a failure answer plus 0x210000.
    const uint32_t group = code & kGroupMask;
    uint32_t request = 0;
    // The group is matched before anything is subtracted, which also decides which of the two
    // offsets to take off.
    if (group == (kReadGroup + kAnswerOffset) || group == (kThresholdReadGroup + kAnswerOffset) ||
        group == (kWriteGroup + kAnswerOffset)) {
        request = code - kAnswerOffset;
    } else if (group == (kReadGroup + kFailureOffset) ||
               group == (kThresholdReadGroup + kFailureOffset) ||
               group == (kWriteGroup + kFailureOffset)) {
        request = code - kFailureOffset;
    } else {
        return std::nullopt;
    }
    // A read answer for item 0x0010 comes back here as kReadGroup | 0x0010 and yields Voltage. A
    // fitting group is not enough: a read answer for item 0x0009, which can only be written, ends
    // up empty.
    const std::optional<ItemRequest> decoded = decodeItemRequest(request);
    if (!decoded) {
        return std::nullopt;
    }
    switch (decoded->operation) {
        case Operation::Read:
            return readingKind(decoded->item.subject);
        case Operation::ThresholdRead:
            return thresholdReadKind(decoded->item.subject);
        case Operation::Write:
            return writeKind(decoded->item.subject);
    }
    return std::nullopt;
}

}  // namespace sentrim::snt::protocol
