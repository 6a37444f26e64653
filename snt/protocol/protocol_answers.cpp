/*
 * Builds the messages that answer a request, each with a code derived from the request's own, and
 * the error event message, which belongs to no request.
 */
#include "sentrim/snt/protocol_answers.h"

namespace sentrim::snt::protocol {

Message answer(uint32_t request, std::initializer_list<uint32_t> words) {
    // The length counts payload bytes, four to a word: three words give 12, none gives 0.
    Message message(answerCode(request), static_cast<uint32_t>(words.size() * 4));
    size_t index = 0;
    for (uint32_t word : words) {
        message.word(index++, word);
    }
    return message;
}

Message failureAnswer(uint32_t request) {
    return Message(failureCode(request), 0);
}

MessageHeader answerHeader(uint32_t request, uint32_t length) {
    return MessageHeader{answerCode(request), length};
}

Message errorEventMessage(uint32_t value0, uint32_t value1) {
    Message message(kErrorEvent, kErrorEventLength);
    message.word(0, value0).word(1, value1);
    return message;
}

}  // namespace sentrim::snt::protocol
