// The bytes on the wire: requests as the client sends them, answers as the server sends them,
// and the header and payload checks both ends rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "sentrim/snt/protocol_answers.h"
#include "sentrim/snt/protocol_requests.h"

namespace {

using namespace sentrim::snt::protocol;

// Copies the bytes because bytes() is only a view into the message. The copy stays valid when the
// argument is a temporary, as in many calls below, and vectors can be compared directly.
std::vector<uint8_t> bytesOf(const Message& message) {
    const auto bytes = message.bytes();
    return {bytes.begin(), bytes.end()};
}

// Checks that these requests consist of exactly eight bytes, with the code in little-endian order
// and a length of zero.
TEST(ProtocolRequests, ReadingsAndThresholdReadsAreAHeaderAlone) {
    struct Case {
        // Kept as an optional so that a builder giving nothing shows up as a failed assertion in
        // the loop.
        std::optional<Message> request;
        std::vector<uint8_t> bytes;
    };
    // Voltage selector 1 is item 0x10, so the code is 0x00020010 and its bytes are 10 00 02 00.
    // Selector 512 is item 0x0B, which shows that the selector itself is not sent.
    const Case cases[] = {
        {readingRequest(Subject::Voltage, 1), {0x10, 0x00, 0x02, 0x00, 0, 0, 0, 0}},
        {readingRequest(Subject::Voltage, 512), {0x0B, 0x00, 0x02, 0x00, 0, 0, 0, 0}},
        {readingRequest(Subject::Temperature, 1), {0x02, 0x00, 0x02, 0x00, 0, 0, 0, 0}},
        {readingRequest(Subject::Fan, 4), {0x07, 0x00, 0x02, 0x00, 0, 0, 0, 0}},
        {readingRequest(Subject::SystemInfo), {0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0}},
        {readingRequest(Subject::ErrorLog), {0x0A, 0x00, 0x02, 0x00, 0, 0, 0, 0}},
        {thresholdReadRequest(Subject::Fan, 4), {0x07, 0x00, 0x12, 0x00, 0, 0, 0, 0}},
        {thresholdReadRequest(Subject::Temperature, 0), {0x03, 0x00, 0x12, 0x00, 0, 0, 0, 0}},
        {thresholdReadRequest(Subject::Voltage, 128), {0x14, 0x00, 0x12, 0x00, 0, 0, 0, 0}},
        {subscriptionRequest(true), {0x00, 0x00, 0x44, 0x00, 0, 0, 0, 0}},
        {subscriptionRequest(false), {0x00, 0x00, 0x42, 0x00, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Must come first, since the lines below dereference the request.
        ASSERT_TRUE(c.request.has_value());
        SCOPED_TRACE(testing::Message() << std::hex << c.request->code());
        EXPECT_EQ(bytesOf(*c.request), c.bytes);
    }
}

// Covers the separate ways to get nothing: a selector without an item, an item without the
// operation, and a subject the builder refuses.
TEST(ProtocolRequests, SelectorsWithoutAnItemBuildNothing) {
    EXPECT_FALSE(readingRequest(Subject::Voltage, 3));
    EXPECT_FALSE(readingRequest(Subject::Voltage, 1024));
    EXPECT_FALSE(readingRequest(Subject::Fan, 3));
    EXPECT_FALSE(readingRequest(Subject::Temperature, 2));
    EXPECT_FALSE(readingRequest(Subject::BoardParameter, 1));  // written only
    EXPECT_FALSE(readingRequest(Subject::Watchdog));
    EXPECT_FALSE(thresholdReadRequest(Subject::SystemInfo, 0));
    EXPECT_FALSE(thresholdReadRequest(Subject::ErrorLog, 0));
    EXPECT_FALSE(thermalThresholdWriteRequest(2, 50));
    EXPECT_FALSE(limitsWriteRequest(Subject::Fan, 3, 1, 1000, 500));
    // Temperature sensor 1 does have a write, but its payload is a single word, so the limits
    // builder turns the subject away before any lookup.
    EXPECT_FALSE(limitsWriteRequest(Subject::Temperature, 1, 1, 10, 5));
    EXPECT_FALSE(boardParameterWriteRequest(3, 7));
}

// The parameters are mode 1, then time 30, while the wire has the time first: 0x1E comes before
// 0x01. Swapped words would still have the right length, so only the bytes reveal the mistake.
TEST(ProtocolRequests, WatchdogWriteSendsTimeThenMode) {
    EXPECT_EQ(bytesOf(watchdogWriteRequest(1, 30)),
              (std::vector<uint8_t>{0x09, 0x00, 0x14, 0x00, 0x08, 0x00, 0x00, 0x00, 0x1E, 0x00,
                                    0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

// The total is the 8 header bytes plus a payload of 504.
TEST(ProtocolRequests, LimitsWriteIs512BytesWithTheLimitsReversedAndZeroPadding) {
    struct Case {
        Subject subject;
        int32_t selector;
        uint8_t item;
    };
    // Takes the first and last fan, the last voltage item and one from the middle, to show that
    // both subjects share one layout.
    for (const Case& c : {Case{Subject::Voltage, 1, 0x10}, Case{Subject::Voltage, 128, 0x14},
                          Case{Subject::Fan, 0, 0x04}, Case{Subject::Fan, 4, 0x07}}) {
        // The limits differ in sign and size, so swapping them would change the bytes.
        const std::optional<Message> request =
            limitsWriteRequest(c.subject, c.selector, 1, 12600, -11400);
        ASSERT_TRUE(request);
        const std::vector<uint8_t> bytes = bytesOf(*request);
        // Stops the test on a wrong size, because the comparisons below read 20 bytes and more
        // without checking.
        ASSERT_EQ(bytes.size(), 512u);
        // The length 504 is 0x1F8, sent as F8 01 00 00. The limit -11400 is 0xFFFFD378 in two's
        // complement and 12600 is 0x3138, each with its low byte first.
        const std::vector<uint8_t> head{c.item, 0x00, 0x14, 0x00, 0xF8, 0x01,
                                        0x00,   0x00, 0x78, 0xD3, 0xFF, 0xFF,  // secondLimit -11400
                                        0x38,   0x31, 0x00, 0x00,              // firstLimit 12600
                                        0x01,   0x00, 0x00, 0x00};
        EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
        // Header and three words end at 8 + 3 * 4 = 20; the 492 bytes from there on must be zero.
        EXPECT_TRUE(std::all_of(bytes.begin() + 20, bytes.end(), [](uint8_t b) { return b == 0; }));
    }
}

// The builders apply no range check to values, so a negative threshold goes out as its two's
// complement bits.
TEST(ProtocolRequests, OneWordWritesCarryTheValueAsItIs) {
    EXPECT_EQ(bytesOf(*thermalThresholdWriteRequest(1, -1)),
              (std::vector<uint8_t>{0x02, 0x00, 0x14, 0x00, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bytesOf(*thermalThresholdWriteRequest(0, 90)),
              (std::vector<uint8_t>{0x03, 0x00, 0x14, 0x00, 4, 0, 0, 0, 90, 0, 0, 0}));
    // Four different bytes make the order visible: 0x01020304 is sent as 4, 3, 2, 1.
    EXPECT_EQ(bytesOf(*boardParameterWriteRequest(4, 0x01020304)),
              (std::vector<uint8_t>{0x16, 0x00, 0x14, 0x00, 4, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(bytesOf(*boardParameterWriteRequest(2, 5)),
              (std::vector<uint8_t>{0x15, 0x00, 0x14, 0x00, 4, 0, 0, 0, 5, 0, 0, 0}));
}

// Checks the server's side of the same layout. A write is answered by a bare header, and a failure
// answer has length 0 whatever was requested.
TEST(ProtocolAnswers, AnswersCarryTheRequestCodePlusTheirOffset) {
    struct Case {
        Message message;
        std::vector<uint8_t> bytes;
    };
    // 0x20010 plus 0x10000 gives 0x30010, and -12100 is 0xFFFFD0BC, sent as BC D0 FF FF. For the
    // threshold answer, 3000 is 0x0BB8 and 2000 is 0x07D0, in the order they were passed.
    const Case cases[] = {
        {answer(0x20010, {static_cast<uint32_t>(-12100)}),
         {0x10, 0x00, 0x03, 0x00, 4, 0, 0, 0, 0xBC, 0xD0, 0xFF, 0xFF}},
        {answer(0x120007, {3000, 2000, 1}),
         {0x07, 0x00, 0x13, 0x00, 12, 0, 0, 0, 0xB8, 0x0B, 0, 0, 0xD0, 0x07, 0, 0, 1, 0, 0, 0}},
        {answer(0x20003, {0xFFFFFFFF}),
         {0x03, 0x00, 0x03, 0x00, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {answer(0x140009), {0x09, 0x00, 0x15, 0x00, 0, 0, 0, 0}},
        {failureAnswer(0x20004), {0x04, 0x00, 0x23, 0x00, 0, 0, 0, 0}},
        {failureAnswer(0x140016), {0x16, 0x00, 0x35, 0x00, 0, 0, 0, 0}},
        {failureAnswer(0x120002), {0x02, 0x00, 0x33, 0x00, 0, 0, 0, 0}},
        // Both event requests share one answer pair.
        {answer(0x440000), {0x00, 0x00, 0x45, 0x00, 0, 0, 0, 0}},
        {answer(0x420000), {0x00, 0x00, 0x45, 0x00, 0, 0, 0, 0}},
        {failureAnswer(0x440000), {0x00, 0x00, 0x65, 0x00, 0, 0, 0, 0}},
        {failureAnswer(0x420000), {0x00, 0x00, 0x65, 0x00, 0, 0, 0, 0}},
        {errorEventMessage(0x11223344, 7),
         {0x00, 0x00, 0x40, 0x00, 8, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.message.code());
        EXPECT_EQ(bytesOf(c.message), c.bytes);
    }
    // An error log of 65536 bytes is far above the 504 a Message can hold, so only its header is
    // built; the length must come through uncut.
    const MessageHeader large = answerHeader(0x2000A, kErrorLogLength);
    EXPECT_EQ(large.code, 0x3000Au);
    EXPECT_EQ(large.length, 65536u);
}

// Decoding accepts every length, even 0xFFFFFFFF; judging it is left to the two fit checks, whose
// limits are tested at the boundary and one above.
TEST(ProtocolHeader, DecodesLittleEndianAndKeepsAnyLengthForTheFramingCheck) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t code;
        uint32_t length;
        bool requestFits;
        bool answerFits;
    };
    // The bytes 00 08 00 00 are 0x800 = 2048, the largest request payload, and 2049 no longer
    // fits. For answers the same step lies between 65536 and 65537.
    const Case cases[] = {
        {{0x10, 0x00, 0x02, 0x00, 0, 0, 0, 0}, 0x20010, 0, true, true},
        {{0x07, 0x00, 0x14, 0x00, 0xF8, 0x01, 0, 0}, 0x140007, 504, true, true},
        {{0x0B, 0x00, 0x14, 0x00, 0x00, 0x08, 0, 0}, 0x14000B, 2048, true, true},
        {{0x0B, 0x00, 0x14, 0x00, 0x01, 0x08, 0, 0}, 0x14000B, 2049, false, true},
        {{0x0A, 0x00, 0x03, 0x00, 0x00, 0x00, 1, 0}, 0x3000A, 65536, false, true},
        {{0x0A, 0x00, 0x03, 0x00, 0x01, 0x00, 1, 0}, 0x3000A, 65537, false, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFFFFFF, false, false},
        // Bytes after the header are not part of it.
        {{0x02, 0x00, 0x03, 0x00, 4, 0, 0, 0, 0x1E, 0, 0, 0}, 0x30002, 4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.length);
        const std::optional<MessageHeader> header = decodeHeader(c.bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->code, c.code);
        EXPECT_EQ(header->length, c.length);
        EXPECT_EQ(requestPayloadFits(*header), c.requestFits);
        EXPECT_EQ(answerPayloadFits(*header), c.answerFits);
        std::array<uint8_t, kHeaderSize> encoded{};
        encodeHeader(encoded, *header);
        // Compares only the eight encoded bytes, so the row with payload behind its header passes
        // too.
        EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), c.bytes.begin()));
    }
    // One byte short of a header, followed by the empty input; both must give nothing instead of a
    // partly filled header.
    const std::vector<uint8_t> seven{0x10, 0x00, 0x02, 0x00, 0, 0, 0};
    EXPECT_FALSE(decodeHeader(seven));
    EXPECT_FALSE(decodeHeader({}));
}

// A caller must be able to tell a truncated payload from a word whose value is zero.
TEST(ProtocolPayload, AWordPastTheEndOfAShortPayloadIsMissingNotZero) {
    // Ten bytes: two whole words, 30 and 1, and two bytes left over.
    const std::vector<uint8_t> payload{0x1E, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB};
    EXPECT_EQ(payloadWord(payload, 0), 30u);
    EXPECT_EQ(payloadWord(payload, 1), 1u);
    EXPECT_FALSE(payloadWord(payload, 2));  // two bytes of a third word
    // Multiplied by 4 this index wraps round to 0, so a check on the byte offset would accept it
    // and return the first word.
    EXPECT_FALSE(payloadWord(payload, SIZE_MAX / 4 + 1));
    EXPECT_FALSE(payloadWord({}, 0));
}

// Covers both guards of the fixed buffer: the cut in the constructor and the index check in
// word().
TEST(ProtocolMessage, PayloadIsBoundedAndWordsPastItAreIgnored) {
    Message tooLong(0x140004, 0xFFFFFFFF);
    EXPECT_EQ(tooLong.length(), Message::kMaxPayload);
    EXPECT_EQ(tooLong.bytes().size(), kHeaderSize + Message::kMaxPayload);
    // The header must hold the cut length as well; otherwise the receiver would wait for bytes
    // that are not sent.
    EXPECT_EQ(decodeHeader(tooLong.bytes())->length, Message::kMaxPayload);

    Message oneWord(0x140008, 4);
    // A 4-byte payload has 4 / 4 = 1 word, so index 1 is dropped without an error and the chain
    // goes on.
    oneWord.word(0, 9).word(1, 0xFFFFFFFF);
    EXPECT_EQ(bytesOf(oneWord),
              (std::vector<uint8_t>{0x08, 0x00, 0x14, 0x00, 4, 0, 0, 0, 9, 0, 0, 0}));
}

}  // namespace
