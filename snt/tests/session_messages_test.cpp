// The session receiver's hand-over, driven from memory: an answer handed to its caller keeps the
// answer area until the caller has copied it out or the answer was taken back, whatever arrives
// after it.
#include "session_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "sentrim/snt/answer_kinds.h"
#include "sentrim/snt/protocol_message.h"

namespace sentrim::snt {

namespace {

using namespace std::chrono_literals;
using Outcome = AnswerHandover::Outcome;

constexpr size_t kVoltage = static_cast<size_t>(protocol::AnswerKind::Voltage);
constexpr uint32_t kVoltageAnswer = 0x30010;  // the caller's answer
constexpr uint32_t kFanAnswer = 0x30006;      // the next message, which nobody waits for
constexpr uint32_t kCallersWord = 0xAAAA;
constexpr uint32_t kNextWord = 0xBBBB;

TEST(SessionReceiver, AnAnswerHandedOverKeepsTheAreaUntilItsCallerIsDone) {
    struct Case {
        const char* name;
        bool brokenWhileReading;  // the connection is marked broken as the answer comes in
        bool takenAtTheWait;      // the caller copies its answer out while the next one waits
        Outcome outcome;          // the caller's
        std::optional<uint32_t> copied;
    };
    const Case cases[] = {
        {"taken while the next message waits", false, true, Outcome::Answered, kCallersWord},
        {"not taken within the wait: taken back", false, false, Outcome::TimedOut, std::nullopt},
        {"marked broken while it waits: taken back", true, false, Outcome::Broken, std::nullopt},
    };
    std::vector<uint8_t> stream;
    for (const auto& [code, word] :
         {std::pair{kVoltageAnswer, kCallersWord}, {kFanAnswer, kNextWord}}) {
        const protocol::Message message = protocol::Message(code, 4).word(0, word);
        stream.insert(stream.end(), message.bytes().begin(), message.bytes().end());
    }
    const size_t firstMessageSize = stream.size() / 2;

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AnswerHandover handover;
        handover.open(20ms);
        const std::optional<uint64_t> ticket = handover.expect(kVoltage);
        ASSERT_TRUE(ticket.has_value());
        std::optional<uint32_t> copied;
        const AnswerHandover::CopyOut copyOut = [&](std::span<const uint8_t> payload) {
            uint32_t word = 0;
            std::memcpy(&word, payload.data(), sizeof word);
            copied = word;
            return true;
        };
        std::optional<Outcome> outcome;
        size_t at = 0;
        int waits = 0;
        const MessageSource source{
            [&](uint8_t* out, size_t wanted) {
                if (stream.size() - at < wanted) {
                    return false;
                }
                std::memcpy(out, stream.data() + at, wanted);
                at += wanted;
                if (test.brokenWhileReading && at == firstMessageSize) {
                    handover.markBroken();
                }
                return true;
            },
            [] { return true; },
            [&] {
                ++waits;
                EXPECT_EQ(at, firstMessageSize) << "the next message was read before the wait";
                if (test.takenAtTheWait) {
                    outcome = handover.await(kVoltage, *ticket, AnswerHandover::Clock::now() + 1s,
                                             copyOut);
                }
            },
        };
        EXPECT_EQ(receiveMessages(source, handover), ReceiveEnd::Closed);
        EXPECT_EQ(at, stream.size());
        EXPECT_EQ(waits, 1);
        if (!outcome) {
            outcome = handover.await(kVoltage, *ticket, AnswerHandover::Clock::now(), copyOut);
        }
        EXPECT_EQ(*outcome, test.outcome);
        EXPECT_EQ(copied, test.copied);
    }
}

}  // namespace

}  // namespace sentrim::snt
