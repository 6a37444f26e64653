// Every answer the monitoring server sends, and the error-event message. The answers with a
// large payload (system information, 1552 bytes; the error log, 65536 bytes) are the header of
// answerHeader in front of the server's own payload buffer.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "sentrim/snt/protocol_message.h"

namespace sentrim::snt::protocol {

// The answer to `request` carrying `words` (at most three; none for a write).
Message answer(uint32_t request, std::initializer_list<uint32_t> words = {});

// The failure answer to `request`: length 0.
Message failureAnswer(uint32_t request);

// The header of the answer to `request` whose payload of `length` bytes follows it.
MessageHeader answerHeader(uint32_t request, uint32_t length);

// The 16-byte error-event message: value0, then value1.
Message errorEventMessage(uint32_t value0, uint32_t value1);

}  // namespace sentrim::snt::protocol
