/*
 * Builds client requests by looking up the item of a subject and selector, checking that it has
 * the wanted operation, and filling the payload words. Lookup failure travels up as an empty
 * optional, so the write builders fill words only after testing for a message.
 */
#include "sentrim/snt/protocol_requests.h"

namespace sentrim::snt::protocol {

namespace {

std::optional<Message> request(Operation operation, Subject subject, int32_t selector,
                               uint32_t length) {
    const Item* item = findItem(subject, selector);
    if (item == nullptr || !item->has(operation)) {
        return std::nullopt;
    }
    return Message(requestCode(operation, *item), length);
}

// Conversion is modulo 2^32, so -1 travels as 0xFFFFFFFF.
uint32_t bits(int32_t value) {
    return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<Message> readingRequest(Subject subject, int32_t selector) {
    return request(Operation::Read, subject, selector, 0);
}

std::optional<Message> thresholdReadRequest(Subject subject, int32_t selector) {
    return request(Operation::ThresholdRead, subject, selector, 0);
}

std::optional<Message> thermalThresholdWriteRequest(int32_t sensor, int32_t threshold) {
    std::optional<Message> message = request(Operation::Write, Subject::Temperature, sensor, 4);
    if (message) {
        message->word(0, bits(threshold));
    }
    return message;
}

std::optional<Message> limitsWriteRequest(Subject subject, int32_t selector, int32_t enable,
                                          int32_t firstLimit, int32_t secondLimit) {
    // Temperature items can be written too, but with a 4-byte payload; without this check they
    // would get the 504-byte limits layout.
    if (subject != Subject::Fan && subject != Subject::Voltage) {
        return std::nullopt;
    }
    std::optional<Message> message =
        request(Operation::Write, subject, selector, kLimitsWriteLength);
    if (message) {
        // The wire order is the reverse of the parameter order. Words 3 to 125 keep the zeros the
        // message was created with.
        message->word(0, bits(secondLimit)).word(1, bits(firstLimit)).word(2, bits(enable));
    }
    return message;
}

std::optional<Message> boardParameterWriteRequest(int32_t selector, int32_t value) {
    std::optional<Message> message =
        request(Operation::Write, Subject::BoardParameter, selector, 4);
    if (message) {
        message->word(0, bits(value));
    }
    return message;
}

Message watchdogWriteRequest(int32_t watchdogMode, int32_t watchdogTime) {
    // The dereference relies on the item table holding a watchdog entry, since this builder has no
    // empty result.
    Message message(requestCode(Operation::Write, *findItem(Subject::Watchdog)),
                    kWatchdogWriteLength);
    message.word(0, bits(watchdogTime)).word(1, bits(watchdogMode));
    return message;
}

Message subscriptionRequest(bool subscribe) {
    return Message(subscribe ? kSubscribeEvents : kUnsubscribeEvents, 0);
}

}  // namespace sentrim::snt::protocol
