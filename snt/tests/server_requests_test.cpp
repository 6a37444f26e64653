// The server's request handling without I/O: how each request is framed, which local call it
// makes with which arguments, and the exact answer it gets.
#include "server_requests.h"

#include <gtest/gtest.h>

#include <vector>

#include "record_words.h"
#include "scripted_server_board.h"
#include "sentrim/snt/protocol_requests.h"

namespace sentrim::snt {

namespace {

using namespace protocol;

// The tests look only at which subscribe and unsubscribe calls reach the board, so this callback
// has nothing to do.
void forwarder(uint32_t, uint32_t, uintptr_t) {}

// Outcome of one request: the answer bytes, header included, and the board calls in the order they
// were recorded. An empty answer means that nothing would be sent back.
struct Handled {
    std::vector<uint8_t> answer;
    std::vector<std::string> calls;
};

// Handles `request` (header and payload bytes) as the connection does after taking it.
Handled handle(ScriptedServerBoard& board, std::span<const uint8_t> request,
               bool readOnly = false) {
    // The handlers are built anew for every request, while the board belongs to the caller and
    // keeps its scripted values and record from one request to the next.
    RequestHandlers handlers(board, readOnly, EventForwarding{&forwarder, 0x1234});
    // The result is dereferenced unchecked, so a test must pass at least one whole header.
    const MessageHeader header = *decodeHeader(request);
    // Drops the calls of earlier requests, so that a test using one board for many requests sees
    // only those of the current one.
    board.calls.clear();
    // The handlers get the bytes that really follow the header, not the length it states. A test
    // that wants a short payload must therefore leave bytes out, since changing the length field
    // alone has no effect here.
    const auto answer = handlers.handle(header.code, request.subspan(kHeaderSize));
    // Both parts are copied, because the handlers end with this function and the next call clears
    // the board's list.
    return {{answer.begin(), answer.end()}, board.calls};
}

// Builds the eight header bytes alone. The length is only stated and no payload is added, so
// header(0x30001, 1552) is still eight bytes long and can be compared with the start of a larger
// answer.
std::vector<uint8_t> header(uint32_t code, uint32_t length) {
    std::vector<uint8_t> bytes(kHeaderSize);
    // A span of fixed size needs exactly kHeaderSize elements behind it, which is why the vector
    // gets its full size first.
    encodeHeader(std::span<uint8_t, kHeaderSize>(bytes.data(), kHeaderSize), {code, length});
    return bytes;
}

// Lays the values out least significant byte first, whatever the byte order of the host:
// 0xDEADBEEF becomes EF BE AD DE.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : values) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    return bytes;
}

// Copies the bytes out, since the messages passed in are often temporaries that are gone once the
// table entry has been built.
std::vector<uint8_t> bytesOf(const Message& built) {
    return {built.bytes().begin(), built.bytes().end()};
}

// Builds a message whose stated length matches its payload, four bytes for each word:
// message(0x140009, {30, 1}) is a header with length 8 followed by 8 bytes.
std::vector<uint8_t> message(uint32_t code, std::initializer_list<uint32_t> payload) {
    std::vector<uint8_t> bytes = header(code, static_cast<uint32_t>(payload.size() * 4));
    const std::vector<uint8_t> tail = words(payload);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(ServerFraming, TheHeaderAloneDecidesHowARequestIsTaken) {
    struct Case {
        uint32_t code;
        uint32_t length;
        RequestFraming framing;
    };
    // The length limit applies before the code counts. 2048 bytes are still taken for 0x140009 and
    // dropped for an unknown code, while one byte more closes the connection. Even 0x20001, which
    // is otherwise taken by its header alone, closes when it states 0x10000.
    const Case cases[] = {
        {0x20001, 0, RequestFraming::HeaderOnly},
        {0x2000A, 0, RequestFraming::HeaderOnly},
        {0x440000, 0, RequestFraming::HeaderOnly},
        {0x420000, 0, RequestFraming::HeaderOnly},
        {0x20002, 0, RequestFraming::WholeMessage},
        {0x140004, 504, RequestFraming::WholeMessage},
        {0x140009, 2048, RequestFraming::WholeMessage},
        {0x140009, 2049, RequestFraming::Close},
        {0x20001, 0x10000, RequestFraming::Close},
        {0x20008, 0, RequestFraming::Drop},
        {0x20008, 12, RequestFraming::Drop},
        {0x12345678, 2048, RequestFraming::Drop},
        {0x12345678, 0xFFFFFFFF, RequestFraming::Close},
        {0x400000, 8, RequestFraming::Drop},  // events go the other way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << std::dec << c.length);
        EXPECT_EQ(framingOf({c.code, c.length}), c.framing);
    }
}

// In this table the answer code is the request code plus 0x10000, as in 0x20002 and 0x30002. The
// item is not in the payload, since these requests have none: the code alone selects both the
// board call and its item.
TEST(ServerRequests, ReadingsCallTheBoardForTheirItemAndAnswerItsWords) {
    ScriptedServerBoard board;
    // A negative value shows that the sign survives the trip through unsigned words: -12100
    // travels as 0xFFFFD0BC.
    board.values[0] = -12100;
    board.values[1] = 1;
    board.values[2] = 1;
    board.thermalValue = -1;  // a failed reading is a normal answer
    struct Case {
        uint32_t request;
        std::string call;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {
        {0x20002, "thermal 1", message(0x30002, {0xFFFFFFFF})},
        {0x20003, "thermal 0", message(0x30003, {0xFFFFFFFF})},
        {0x20004, "fanSpeed 0", message(0x30004, {static_cast<uint32_t>(-12100), 1})},
        {0x20007, "fanSpeed 4", message(0x30007, {static_cast<uint32_t>(-12100), 1})},
        {0x2000B, "voltage 512", message(0x3000B, {static_cast<uint32_t>(-12100)})},
        {0x20010, "voltage 1", message(0x30010, {static_cast<uint32_t>(-12100)})},
        {0x20014, "voltage 128", message(0x30014, {static_cast<uint32_t>(-12100)})},
        {0x120002, "thermalThreshold 1", message(0x130002, {static_cast<uint32_t>(-12100)})},
        // Threshold reads answer secondLimit, firstLimit, enable.
        {0x120007, "fanThreshold 4", message(0x130007, {1, static_cast<uint32_t>(-12100), 1})},
        {0x12000F, "voltageThreshold 8", message(0x13000F, {1, static_cast<uint32_t>(-12100), 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.request);
        const Handled handled = handle(board, header(c.request, 0));
        // Comparing the whole list also fails the test when the handler makes a second call.
        EXPECT_EQ(handled.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(handled.answer, c.answer);
    }
}

TEST(ServerRequests, LargeReadingsAnswerTheWholeRecordOrLog) {
    ScriptedServerBoard board;
    Handled info = handle(board, header(0x20001, 0));
    // This has to stop the test on a wrong size, because the iterator arithmetic and back() below
    // are undefined on an answer that is too short.
    ASSERT_EQ(info.answer.size(), 8u + 1552);
    EXPECT_EQ(std::vector<uint8_t>(info.answer.begin(), info.answer.begin() + 8),
              header(0x30001, 1552));
    // The last byte shows that the payload was filled right to its end and not merely given the
    // right size.
    EXPECT_EQ(info.answer.back(), 0x5A);

    // The log buffer reaches the board with a first word of 0: the log in the firmware's flash.
    Handled log = handle(board, header(0x2000A, 0));
    EXPECT_EQ(log.calls, std::vector<std::string>{"errorLog 0"});
    ASSERT_EQ(log.answer.size(), 8u + 65536);
    EXPECT_EQ(std::vector<uint8_t>(log.answer.begin(), log.answer.begin() + 8),
              header(0x3000A, 65536));
    EXPECT_EQ(log.answer.back(), 0xE1);
    log = handle(board, header(0x2000A, 0));  // the buffer is reused: its first word cleared
    EXPECT_EQ(log.calls, std::vector<std::string>{"errorLog 0"});
}

// A failure answer is a bare header whose code is the request code plus 0x210000, so 0x20001 fails
// as 0x230001. Ending a subscription departs from that sum: 0x420000 fails with 0x650000, the same
// code as 0x440000.
TEST(ServerRequests, AFailedLocalCallGetsTheFailureAnswer) {
    ScriptedServerBoard board;
    // A result of 0 is what a failed local call returns.
    board.result = 0;
    const uint32_t requests[] = {0x20001,  0x20004,  0x2000A,  0x20011,  0x120003, 0x120005,
                                 0x120013, 0x140003, 0x140006, 0x140012, 0x140008, 0x140009};
    for (uint32_t request : requests) {
        SCOPED_TRACE(testing::Message() << std::hex << request);
        // Codes from 0x140000 up are writes. They get 504 zero bytes, enough for any setter,
        // because a payload that is too short earns the same answer and would hide whether the
        // board's failure was passed on.
        const uint32_t length = request >= 0x140000 ? 504 : 0;
        std::vector<uint8_t> bytes = header(request, length);
        bytes.resize(8 + length);
        EXPECT_EQ(handle(board, bytes).answer, header(request + 0x210000, 0));
    }
    EXPECT_EQ(handle(board, header(0x440000, 0)).answer, header(0x650000, 0));
    EXPECT_EQ(handle(board, header(0x420000, 0)).answer, header(0x650000, 0));
}

// A limits payload runs second limit, first limit, enable, while the setter takes item, enable,
// first, second. The handmade words 500, 4000, 1 therefore arrive as "0 1 4000 500". The item
// comes from the code: 0x140004 is fan 0 and 0x140006 is fan 2.
TEST(ServerRequests, WritesPassThePayloadWordsToTheirSetter) {
    ScriptedServerBoard board;
    struct Case {
        std::vector<uint8_t> request;
        std::string call;
        uint32_t answer;
    };
    const Case cases[] = {
        {bytesOf(*thermalThresholdWriteRequest(0, -1)), "setThermalThreshold 0 -1", 0x150003},
        {bytesOf(*limitsWriteRequest(Subject::Fan, 2, 1, 3000, 1500)),
         "setFanThreshold 2 1 3000 1500", 0x150006},
        {bytesOf(*limitsWriteRequest(Subject::Voltage, 64, 0, 1400, 1100)),
         "setVoltageThreshold 64 0 1400 1100", 0x150012},
        // The whole message need not be 504 bytes: three words are enough.
        {message(0x140004, {500, 4000, 1}), "setFanThreshold 0 1 4000 500", 0x150004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const Handled handled = handle(board, c.request);
        EXPECT_EQ(handled.calls, std::vector<std::string>{c.call});
        // A successful write is confirmed by a header without payload, its code being the request
        // code plus 0x10000.
        EXPECT_EQ(handled.answer, header(c.answer, 0));
    }
}

// These writes have no setter of their own: each changes words of the board's record within a
// single editRecord call. For 0x140009 the time comes first and the mode second, so {60, 0} is
// time 60 with mode 0.
TEST(ServerRequests, RecordWritesStoreTheWordsAsReceived) {
    struct Case {
        std::vector<uint8_t> request;
        size_t offset;
        uint32_t value;
        uint32_t answer;
    };
    const Case cases[] = {
        // Mode 1 with time 0: no check of the time.
        {message(0x140009, {0, 1}), KBIO_BPR_WATCHDOG_MODE, 1, 0x150009},
        {message(0x140009, {0, 1}), KBIO_BPR_WATCHDOG_TIME, 0, 0x150009},
        // Mode 0 overwrites the time too.
        {message(0x140009, {60, 0}), KBIO_BPR_WATCHDOG_TIME, 60, 0x150009},
        {message(0x140008, {0xDEADBEEF}), KBIO_BPR_BOARD_PARAMETER_1, 0xDEADBEEF, 0x150008},
        {message(0x140015, {7}), KBIO_BPR_BOARD_PARAMETER_2, 7, 0x150015},
        {message(0x140016, {0xFFFFFFFF}), KBIO_BPR_BOARD_PARAMETER_4, 0xFFFFFFFF, 0x150016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Each case gets its own board, so a word stored by an earlier case cannot satisfy a later
        // one.
        ScriptedServerBoard board;
        // Starting from 99 makes a stored time of 0 or 60 visible as a change. Otherwise the case
        // that expects 0 could pass on a record that was never written.
        setRecordWord(board.record, KBIO_BPR_WATCHDOG_TIME, 99);
        const Handled handled = handle(board, c.request);
        EXPECT_EQ(handled.calls, std::vector<std::string>{"editRecord 0"});
        EXPECT_EQ(handled.answer, header(c.answer, 0));
        EXPECT_EQ(recordWord(board.record, c.offset), c.value);
    }
}

// The payload size is checked before any board call, so a half-given setting changes nothing. The
// client gets the same failure answer as for a failed local call.
TEST(ServerRequests, AWriteWhosePayloadIsTooShortFailsWithoutTouchingTheBoard) {
    ScriptedServerBoard board;
    const std::vector<uint8_t> requests[] = {
        header(0x140002, 0),
        message(0x140009, {30}),        // the mode is missing
        message(0x14000B, {100, 200}),  // enable is missing
        [] {
            std::vector<uint8_t> bytes = message(0x140008, {5});
            bytes.pop_back();  // three bytes of the value
            // The length field starts at byte 4 with its lowest byte. The message was built with
            // length 4, so its other three bytes are already 0, and this one store makes the
            // header agree with the shortened payload.
            auto length = static_cast<uint8_t>(3);
            bytes[4] = length;
            return bytes;
        }(),
    };
    for (const std::vector<uint8_t>& request : requests) {
        const Handled handled = handle(board, request);
        EXPECT_TRUE(handled.calls.empty());
        EXPECT_EQ(handled.answer, header(decodeHeader(request)->code + 0x210000, 0));
    }
}

TEST(ServerRequests, ReadOnlyRefusesEveryWriteButServesReadsAndEvents) {
    ScriptedServerBoard board;
    // Each of these payloads is long enough for its write, so the refusal can only come from the
    // read-only flag.
    for (const std::vector<uint8_t>& request :
         {message(0x140002, {50}), message(0x140009, {30, 1}), message(0x140016, {1}),
          message(0x140010, {1, 2, 1})}) {
        const Handled handled = handle(board, request, true);
        EXPECT_TRUE(handled.calls.empty());
        EXPECT_EQ(handled.answer, header(decodeHeader(request)->code + 0x210000, 0));
    }
    EXPECT_EQ(handle(board, header(0x20010, 0), true).calls, std::vector<std::string>{"voltage 1"});
    // Subscribing is allowed because it changes no setting. Starting and ending a subscription
    // share the success code 0x450000, so a client cannot tell the two answers apart by their
    // code.
    const Handled subscribed = handle(board, header(0x440000, 0), true);
    EXPECT_EQ(subscribed.calls, std::vector<std::string>{"subscribe 1"});
    EXPECT_EQ(subscribed.answer, header(0x450000, 0));
    const Handled ended = handle(board, header(0x420000, 0), true);
    EXPECT_EQ(ended.calls, std::vector<std::string>{"unsubscribe 0"});
    EXPECT_EQ(ended.answer, header(0x450000, 0));
}

TEST(ServerRequests, CodesTheServerDoesNotDefineGetNoAnswerAndNoCall) {
    ScriptedServerBoard board;
    // The list mixes gaps between defined requests, such as 0x20008, with codes that only travel
    // from server to client: 0x400000 is an event and 0x30010 an answer. Silence differs from the
    // failure answer, which is kept for requests the server knows.
    for (uint32_t code :
         {0x20008u, 0x20009u, 0x120001u, 0x14000Au, 0x20000u, 0x400000u, 0x30010u, 0xFFFFFFFFu}) {
        const Handled handled = handle(board, header(code, 0));
        EXPECT_TRUE(handled.answer.empty()) << std::hex << code;
        EXPECT_TRUE(handled.calls.empty()) << std::hex << code;
    }
}

}  // namespace

}  // namespace sentrim::snt
