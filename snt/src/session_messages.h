// What the receiver thread of a session does with the bytes the server sends, apart from the
// socket itself: read a header, skip a header of code 0, read the payload into the answer area,
// and hand the message on (an error event to the stored handler, an answer to its caller). No
// message is read while the caller of the answer handed over has not released the area. The
// reading is a function so that the handling can be driven from memory as well as a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "answer_handover.h"

namespace sentrim::snt {

struct MessageSource {
    // Fills exactly `size` bytes; false when the connection closed, failed or is being stopped.
    std::function<bool(uint8_t* data, size_t size)> readExactly;
    // The pause after a message of a code this client does not know; false when stopped during it.
    std::function<bool()> pauseAfterUnknown;
    // Waits until the next message can be read, reading nothing: something has come, or the
    // connection closed, failed or is being stopped.
    std::function<void()> awaitMessage;
};

enum class ReceiveEnd {
    Closed,    // the source ended (closed, failed or stopped)
    Oversize,  // a payload longer than the answer area was announced: the stream cannot go on
};

// Handles messages until the source ends or a header announces more than the answer area holds.
// Nothing is ever read past the area, whatever a header says.
ReceiveEnd receiveMessages(const MessageSource& source, AnswerHandover& handover);

}  // namespace sentrim::snt
