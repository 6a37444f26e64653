// The session client's receiver from raw bytes: the stream a server sends, handed to the
// receiver's message handling (receiveMessages) with some answers owed to callers that have
// stopped waiting (so every answer is dropped after its count is taken down).
//
// Input: 14 bytes, the answers owed per answer kind (0 to 3 each); the rest is the stream.
//
// Invariants: the stream is read front to back in exactly the pieces an independent walk of the
// framing gives (header, then the payload when its length is not 0; a header of code 0 alone),
// never past its end; the receiver ends with Oversize exactly at a header announcing more than
// 65536 bytes and with Closed exactly when the stream runs out; the handler is called once per
// event message (0x400000 or 0x600000) of at least 8 payload bytes, with its first two words;
// every other message of no answer kind costs one pause.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "answer_handover.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "sentrim/snt/answer_kinds.h"
#include "session_messages.h"

namespace {

using sentrim::snt::AnswerHandover;
using sentrim::snt::ReceiveEnd;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Expected {
    std::vector<size_t> reads;
    std::vector<std::pair<uint32_t, uint32_t>> events;
    size_t pauses = 0;
    ReceiveEnd end = ReceiveEnd::Closed;
};

// The framing, walked independently of the receiver.
Expected walk(const uint8_t* data, size_t size) {
    Expected expected;
    size_t at = 0;
    for (;;) {
        expected.reads.push_back(8);
        if (size - at < 8) {
            return expected;
        }
        const uint32_t code = le32(data + at);
        const uint32_t length = le32(data + at + 4);
        at += 8;
        if (code == 0) {
            continue;
        }
        if (length > 65536) {
            expected.end = ReceiveEnd::Oversize;
            return expected;
        }
        if (length != 0) {
            expected.reads.push_back(length);
            if (size - at < length) {
                return expected;
            }
        }
        const uint8_t* payload = data + at;
        at += length;
        if (code == 0x400000 || code == 0x600000) {
            if (length >= 8) {
                expected.events.emplace_back(le32(payload), le32(payload + 4));
            }
        } else if (!sentrim::snt::protocol::answerKind(code)) {
            ++expected.pauses;
        }
    }
}

std::vector<std::pair<uint32_t, uint32_t>>* seen = nullptr;

void recordEvent(uint32_t value0, uint32_t value1, uintptr_t) {
    seen->emplace_back(value0, value1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sentrim::fuzz::FuzzInput input(data, size);
    static AnswerHandover* const handover = new AnswerHandover;
    handover->open(std::chrono::milliseconds(0));
    for (size_t kind = 0; kind < AnswerHandover::kKindCount; ++kind) {
        for (int owed = input.byte() % 4; owed > 0; --owed) {
            const std::optional<uint64_t> ticket = handover->expect(kind);
            FUZZ_CHECK(ticket.has_value());
            // The caller gave up at once: its answer is dropped when it comes.
            FUZZ_CHECK(handover->await(kind, *ticket, AnswerHandover::Clock::now(),
                                       [](std::span<const uint8_t>) { return true; }) ==
                       AnswerHandover::Outcome::TimedOut);
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> events;
    seen = &events;
    handover->setHandler(recordEvent);

    const std::span<const uint8_t> stream = input.rest();
    const Expected expected = walk(stream.data(), stream.size());
    size_t at = 0;
    std::vector<size_t> reads;
    size_t pauses = 0;
    const sentrim::snt::MessageSource source{
        [&](uint8_t* out, size_t wanted) {
            reads.push_back(wanted);
            if (stream.size() - at < wanted) {
                at = stream.size();
                return false;
            }
            std::memcpy(out, stream.data() + at, wanted);
            at += wanted;
            return true;
        },
        [&] {
            ++pauses;
            return true;
        },
        [] {},  // the whole stream is there from the start
    };
    const ReceiveEnd end = sentrim::snt::receiveMessages(source, *handover);
    FUZZ_CHECK(end == expected.end);
    FUZZ_CHECK(reads == expected.reads);
    FUZZ_CHECK(events == expected.events);
    FUZZ_CHECK(pauses == expected.pauses);
    handover->markBroken();
    handover->clearHandler();
    return 0;
}
