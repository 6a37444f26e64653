// The session client of libsnt.so against a scripted server on loopback: what goes on the wire
// for each function, and what the client makes of answers that are late, failed, short, oversize,
// unknown, or never come.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recorded_error_events.h"
#include "scripted_session_server.h"
#include "snt_api.h"

namespace sentrim::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kNetworkErrorBit = 0x20000000;
// The answer waits the tests give the library: a short one where a call is meant to time out, a
// patient one where an answer is meant to arrive; "at once" means well below the full 15 s.
constexpr int kShortWaitMs = 500;
constexpr int kPatientWaitMs = 10000;
constexpr auto kLongWait = 15000ms;

std::vector<int32_t> wordsOf(const std::vector<uint8_t>& payload) {
    std::vector<int32_t> words;
    for (size_t i = 0; i + 4 <= payload.size(); i += 4) {
        uint32_t word = 0;
        std::memcpy(&word, payload.data() + i, 4);
        words.push_back(static_cast<int32_t>(word));
    }
    return words;
}

// A session with the scripted server, with the answer wait set by the test.
class SntSession : public ::testing::Test {
  protected:
    void SetUp() override { open(kPatientWaitMs); }
    void TearDown() override { EXPECT_EQ(SNTCloseSession(&socket_), 1); }

    void open(int waitMs) {
        ASSERT_NE(server_.port(), 0);
        ::setenv("SENTRIM_SNT_ANSWER_WAIT_MS", std::to_string(waitMs).c_str(), 1);
        sockaddr_in address{};
        ASSERT_EQ(SNTConnectSession("127.0.0.1", server_.port(), &address, &socket_), 1);
        ::unsetenv("SENTRIM_SNT_ANSWER_WAIT_MS");
        ASSERT_TRUE(server_.waitForConnections(++connections_));
    }
    void reopen(int waitMs) {
        SNTCloseSession(&socket_);
        open(waitMs);
    }

    // The next request the server got, or a failure.
    SessionRequest request() {
        auto got = server_.nextRequest();
        EXPECT_TRUE(got.has_value()) << "no request arrived";
        return got.value_or(SessionRequest{});
    }

    // Runs `call` on another thread and gives its result once the server has its request.
    template <typename Call>
    std::future<int32_t> start(Call call) {
        return std::async(std::launch::async, call);
    }

    ScriptedSessionServer server_;
    int socket_ = -1;
    int connections_ = 0;
};

TEST(SntSessionConnect, ByDottedAddressOrByNameFillsTheAddressRecord) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        ScriptedSessionServer server;
        sockaddr_in address{};
        int socket = -1;
        ASSERT_EQ(SNTConnectSession(host, server.port(), &address, &socket), 1);
        EXPECT_GE(socket, 0);
        EXPECT_EQ(address.sin_family, AF_INET);
        EXPECT_EQ(ntohs(address.sin_port), server.port());
        EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
        int32_t millivolts = 0;
        auto call = std::async(std::launch::async,
                               [&] { return SNTMonitorVoltage(1, &millivolts, &socket); });
        const auto request = server.nextRequest();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->code, 0x20010u);
        server.answer(0x30010, {12000});
        EXPECT_EQ(call.get(), 1);
        EXPECT_EQ(millivolts, 12000);
        EXPECT_EQ(SNTCloseSession(&socket), 1);
        EXPECT_TRUE(server.waitForClientClose());
    }
}

TEST(SntSessionConnect, FailuresSetTheNetworkErrorBit) {
    // A port nobody listens on: bound once, then let go.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof bound;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &size), 0);
    ::close(probe);

    struct Case {
        const char* host;
        int port;
        int code;
    };
    const Case cases[] = {
        {"127.0.0.1", ntohs(bound.sin_port), ECONNREFUSED},
        {"no-such-host.invalid", 80, ENOENT},
        {"127.0.0.1", 70000, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        sockaddr_in address{};
        int socket = 12345;
        errno = 0;
        EXPECT_EQ(SNTConnectSession(c.host, c.port, &address, &socket), 0);
        EXPECT_NE(errno & kNetworkErrorBit, 0);
        EXPECT_EQ(errno ^ kNetworkErrorBit, c.code);
        // A socket that was made is closed again; the variable never holds a live one.
        EXPECT_TRUE(socket == 12345 || socket == -1) << socket;
        EXPECT_EQ(SNTCloseSession(&socket), 1);
    }
}

TEST_F(SntSession, ASecondSessionIsRefused) {
    ScriptedSessionServer other;
    sockaddr_in address{};
    int socket = -1;
    errno = 0;
    EXPECT_EQ(SNTConnectSession("127.0.0.1", other.port(), &address, &socket), 0);
    EXPECT_EQ(errno ^ kNetworkErrorBit, EISCONN);
    // Closing a variable that is not the open session leaves the session alone.
    EXPECT_EQ(SNTCloseSession(&socket), 1);
    int32_t millivolts = 0;
    auto call = start([&] { return SNTMonitorVoltage(16, &millivolts, &socket_); });
    EXPECT_EQ(request().code, 0x2000Du);
    server_.answer(0x3000D, {3300});
    EXPECT_EQ(call.get(), 1);
}

// Every function's request and what it takes from its answer.
TEST_F(SntSession, RequestsAndAnswersOfEveryFunction) {
    int32_t a = 0, b = 0, c = 0;
    SystemInfoRecord record{};
    std::vector<uint8_t> log(65536, 0);
    std::vector<uint8_t> recordPayload(1552), logPayload(65536);
    for (size_t i = 0; i < logPayload.size(); ++i) {
        logPayload[i] = static_cast<uint8_t>(i * 7 + i / 256);
    }
    std::memcpy(recordPayload.data(), logPayload.data(), recordPayload.size());

    struct Case {
        const char* name;
        std::function<int32_t()> call;
        uint32_t request;
        std::vector<int32_t> requestWords;  // the payload's words (the rest must be zero)
        size_t requestLength;
        std::vector<uint8_t> answer;
        int32_t result;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"voltage",
         [&] { return SNTMonitorVoltage(2, &a, &socket_); },
         0x20011,
         {},
         0,
         sessionMessage(0x30011, {-11950}),
         1,
         [&] { EXPECT_EQ(a, -11950); }},
        {"thermal",
         [&] {
             b = 77;
             return SNTMonitorThermal(0, &socket_, &b);
         },
         0x20003,
         {},
         0,
         sessionMessage(0x30003, {0x4000'01E7}),
         -25,
         [&] { EXPECT_EQ(b, 77); }},
        {"thermal -1 is an answer",
         [&] { return SNTMonitorThermal(1, &socket_, nullptr); },
         0x20002,
         {},
         0,
         sessionMessage(0x30002, {-1}),
         -1,
         [] {}},
        {"fan speed",
         [&] { return SNTGetFanSpeed(4, &a, &b, &socket_); },
         0x20007,
         {},
         0,
         sessionMessage(0x30007, {2900, 1}),
         1,
         [&] {
             EXPECT_EQ(a, 2900);
             EXPECT_EQ(b, 1);
         }},
        {"voltage threshold",
         [&] { return SNTGetVoltageThreshold(512, &a, &b, &c, &socket_); },
         0x12000B,
         {},
         0,
         sessionMessage(0x13000B, {900, 1100, 1}),
         1,
         [&] {
             EXPECT_EQ(a, 1);     // enable
             EXPECT_EQ(b, 1100);  // first limit
             EXPECT_EQ(c, 900);   // second limit
         }},
        {"fan threshold",
         [&] { return SNTGetFanThreshold(4, &a, &b, &c, &socket_); },
         0x120007,
         {},
         0,
         sessionMessage(0x130007, {2000, 3000, 0}),
         1,
         [&] {
             EXPECT_EQ(a, 0);
             EXPECT_EQ(b, 3000);
             EXPECT_EQ(c, 2000);
         }},
        {"thermal threshold",
         [&] { return SNTGetThermalThreshold(0, &a, &socket_); },
         0x120003,
         {},
         0,
         sessionMessage(0x130003, {-1}),
         1,
         [&] { EXPECT_EQ(a, -1); }},
        {"set voltage threshold",
         [&] { return SNTSetVoltageThreshold(1, 1, 12000, 11000, &socket_); },
         0x140010,
         {11000, 12000, 1},
         504,
         sessionMessage(0x150010),
         1,
         [] {}},
        {"set fan threshold",
         [&] { return SNTSetFanThreshold(0, 0, 99, 98, &socket_); },
         0x140004,
         {98, 99, 0},
         504,
         sessionMessage(0x150004),
         1,
         [] {}},
        {"set thermal threshold",
         [&] { return SNTSetThermalThreshold(1, 127, &socket_); },
         0x140002,
         {127},
         4,
         sessionMessage(0x150002),
         1,
         [] {}},
        {"watchdog",
         [&] { return SNTSetWatchdogTimer(1, 30, &socket_); },
         0x140009,
         {30, 1},
         8,
         sessionMessage(0x150009),
         1,
         [] {}},
        {"parameter 2",
         [&] { return SNTSetParameters(2, -5, &socket_); },
         0x140015,
         {-5},
         4,
         sessionMessage(0x150015),
         1,
         [] {}},
        {"parameter 4",
         [&] { return SNTSetParameters(4, 6, &socket_); },
         0x140016,
         {6},
         4,
         sessionMessage(0x150016),
         1,
         [] {}},
        {"system information",
         [&] { return SNTGetSystemInfo(&record, &socket_); },
         0x20001,
         {},
         0,
         sessionMessage(0x30001, recordPayload),
         1,
         [&] { EXPECT_EQ(std::memcmp(record.bytes, recordPayload.data(), 1552), 0); }},
        {"error log",
         [&] { return SNTGetErrorLog(log.data(), &socket_); },
         0x2000A,
         {},
         0,
         sessionMessage(0x3000A, logPayload),
         1,
         [&] { EXPECT_EQ(log, logPayload); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto call = start(test.call);
        const SessionRequest got = request();
        EXPECT_EQ(got.code, test.request);
        ASSERT_EQ(got.payload.size(), test.requestLength);
        std::vector<int32_t> expected = test.requestWords;
        expected.resize(test.requestLength / 4, 0);
        EXPECT_EQ(wordsOf(got.payload), expected);
        server_.send(test.answer);
        EXPECT_EQ(call.get(), test.result);
        test.check();
    }
}

// A selector without a request fails before anything is sent: the first request the server
// sees afterwards is the valid call's.
TEST_F(SntSession, SelectorsWithoutARequestSendNothing) {
    int32_t a = 5, b = 5, c = 5;
    EXPECT_EQ(SNTMonitorVoltage(3, &a, &socket_), 0);
    EXPECT_EQ(SNTMonitorThermal(2, &socket_, &b), 0);  // 0, not -1
    EXPECT_EQ(SNTGetFanSpeed(3, &a, &b, &socket_), 0);
    EXPECT_EQ(SNTGetVoltageThreshold(2048, &a, &b, &c, &socket_), 0);
    EXPECT_EQ(SNTSetVoltageThreshold(3, 0, 0, 0, &socket_), 0);
    EXPECT_EQ(SNTGetFanThreshold(3, &a, &b, &c, &socket_), 0);
    EXPECT_EQ(SNTSetFanThreshold(3, 0, 0, 0, &socket_), 0);
    EXPECT_EQ(SNTGetThermalThreshold(2, &a, &socket_), 0);
    EXPECT_EQ(SNTSetThermalThreshold(2, 50, &socket_), 0);
    EXPECT_EQ(SNTSetThermalThreshold(1, 128, &socket_), 0);  // refused before the session
    EXPECT_EQ(SNTSetWatchdogTimer(1, 2, &socket_), 0);
    EXPECT_EQ(SNTSetParameters(3, 1, &socket_), 0);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({5, 5, 5}));

    auto call = start([&] { return SNTSetParameters(1, 9, &socket_); });
    EXPECT_EQ(request().code, 0x140008u);
    server_.answer(0x150008);
    EXPECT_EQ(call.get(), 1);
}

// Failure answers, and answers too short for the words a function reads, fail and leave every
// output as it was.
TEST_F(SntSession, FailedAndShortAnswersLeaveTheOutputsAlone) {
    int32_t a = 5, b = 5, c = 5;
    SystemInfoRecord record{};
    std::vector<uint8_t> log(65536, 0x5A);
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        std::vector<uint8_t> answer;
        int32_t failure;
    };
    const std::vector<uint8_t> twoBytes = {0x10, 0x20};
    const Case cases[] = {
        {"fan failure", [&] { return SNTGetFanSpeed(0, &a, &b, &socket_); },
         sessionMessage(0x230004), 0},
        {"fan, one word", [&] { return SNTGetFanSpeed(0, &a, &b, &socket_); },
         sessionMessage(0x30004, {1}), 0},
        {"voltage, two bytes", [&] { return SNTMonitorVoltage(1, &a, &socket_); },
         sessionMessage(0x30010, twoBytes), 0},
        {"voltage failure", [&] { return SNTMonitorVoltage(1, &a, &socket_); },
         sessionMessage(0x230010), 0},
        {"thermal, empty", [&] { return SNTMonitorThermal(1, &socket_, &a); },
         sessionMessage(0x30002), -1},
        {"threshold, two words", [&] { return SNTGetFanThreshold(1, &a, &b, &c, &socket_); },
         sessionMessage(0x130005, {1, 2}), 0},
        {"threshold failure", [&] { return SNTGetVoltageThreshold(1, &a, &b, &c, &socket_); },
         sessionMessage(0x330010), 0},
        {"thermal threshold failure", [&] { return SNTGetThermalThreshold(1, &a, &socket_); },
         sessionMessage(0x330002), 0},
        {"write failure", [&] { return SNTSetThermalThreshold(0, 5, &socket_); },
         sessionMessage(0x350003), 0},
        {"system information, short", [&] { return SNTGetSystemInfo(&record, &socket_); },
         sessionMessage(0x30001, std::vector<uint8_t>(1551, 1)), 0},
        {"error log, short", [&] { return SNTGetErrorLog(log.data(), &socket_); },
         sessionMessage(0x3000A, std::vector<uint8_t>(65535, 1)), 0},
        {"error log failure", [&] { return SNTGetErrorLog(log.data(), &socket_); },
         sessionMessage(0x23000A), 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto call = start(test.call);
        request();
        server_.send(test.answer);
        EXPECT_EQ(call.get(), test.failure);
        EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({5, 5, 5}));
    }
    EXPECT_EQ(record.bytes[0], 0);
    EXPECT_EQ(log, std::vector<uint8_t>(65536, 0x5A));
}

// Headers of code 0 are skipped and messages of unknown codes dropped; the answer after them
// still reaches its caller.
TEST_F(SntSession, CodeZeroHeadersAndUnknownCodesAreSkipped) {
    int32_t millivolts = 0;
    auto call = start([&] { return SNTMonitorVoltage(128, &millivolts, &socket_); });
    EXPECT_EQ(request().code, 0x20014u);
    std::vector<uint8_t> stream = sessionMessage(0);
    for (const uint32_t code : {0x12345u, 0x30000u, 0x130001u, 0x150001u}) {
        const auto unknown = sessionMessage(code, {4444});
        stream.insert(stream.end(), unknown.begin(), unknown.end());
    }
    const auto answer = sessionMessage(0x30014, {3100});
    stream.insert(stream.end(), answer.begin(), answer.end());
    server_.send(stream);
    EXPECT_EQ(call.get(), 1);
    EXPECT_EQ(millivolts, 3100);
}

// An answer of another kind does not wake a caller; an answer nobody asked for is dropped.
TEST_F(SntSession, AnswersGoOnlyToTheirOwnKind) {
    int32_t speed = 0, status = 0, millivolts = 0;
    // The receiver reads in order: once the fan's answer is through, the voltage answer before
    // it, which nobody waited for, has been read and dropped.
    auto first = start([&] { return SNTGetFanSpeed(2, &speed, &status, &socket_); });
    EXPECT_EQ(request().code, 0x20006u);
    server_.answer(0x30010, {1});  // nobody waits for a voltage
    server_.answer(0x30006, {1400, 1});
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(speed, 1400);

    auto fan = start([&] { return SNTGetFanSpeed(2, &speed, &status, &socket_); });
    EXPECT_EQ(request().code, 0x20006u);
    auto voltage = start([&] { return SNTMonitorVoltage(4, &millivolts, &socket_); });
    EXPECT_EQ(request().code, 0x2000Eu);
    server_.answer(0x3000E, {5000});
    server_.answer(0x30006, {1500, 1});
    EXPECT_EQ(voltage.get(), 1);
    EXPECT_EQ(fan.get(), 1);
    EXPECT_EQ(millivolts, 5000);
    EXPECT_EQ(speed, 1500);
}

// A caller that timed out leaves its late answer behind: the next caller of that kind gets its
// own answer, not the late one.
TEST_F(SntSession, ALateAnswerIsNotTakenByTheNextCaller) {
    reopen(kShortWaitMs);
    int32_t millivolts = 0;
    EXPECT_EQ(SNTMonitorVoltage(1, &millivolts, &socket_), 0);  // the server stays silent
    EXPECT_EQ(request().code, 0x20010u);
    server_.answer(0x30010, {11111});  // late

    auto call = start([&] { return SNTMonitorVoltage(1, &millivolts, &socket_); });
    EXPECT_EQ(request().code, 0x20010u);
    server_.answer(0x30010, {12000});
    EXPECT_EQ(call.get(), 1);
    EXPECT_EQ(millivolts, 12000);
}

// A request the server never answers spoils only itself: whatever the server does next, the
// following calls of that kind get their own answers, and a late answer is never taken for one.
TEST_F(SntSession, AnUnansweredRequestSpoilsOnlyItself) {
    struct Case {
        const char* name;
        // What the server does after the first voltage request went unanswered and its caller
        // gave up; it answers the next voltage request with 12000 itself.
        std::function<void()> meanwhile;
        // Whether the late answer 11111 to the first request follows the next request.
        bool lateAnswerAfterTheNextRequest;
    };
    const Case cases[] = {
        {"nothing: the request stays unanswered", [] {}, false},
        {"it answers a request of another kind",
         [this] {
             int32_t speed = 0, status = 0;
             auto fan = start([&] { return SNTGetFanSpeed(2, &speed, &status, &socket_); });
             EXPECT_EQ(request().code, 0x20006u);
             server_.answer(0x30006, {1500, 1});
             EXPECT_EQ(fan.get(), 1);
             EXPECT_EQ(speed, 1500);
         },
         false},
        {"the late answer comes after the next request", [] {}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        reopen(kShortWaitMs);
        int32_t millivolts = 0;
        EXPECT_EQ(SNTMonitorVoltage(1, &millivolts, &socket_), 0);
        EXPECT_EQ(request().code, 0x20010u);
        test.meanwhile();
        for (int32_t value : {12000, 12001, 12002}) {
            auto call = start([&] { return SNTMonitorVoltage(1, &millivolts, &socket_); });
            EXPECT_EQ(request().code, 0x20010u);
            if (test.lateAnswerAfterTheNextRequest && value == 12000) {
                server_.answer(0x30010, {11111});
            }
            server_.answer(0x30010, {value});
            EXPECT_EQ(call.get(), 1);
            EXPECT_EQ(millivolts, value);
        }
    }
}

// The limit of a call covers all of its wait: callers of one kind queued behind each other all
// end by their own limit when the server is silent, not one limit after another.
TEST_F(SntSession, AQueuedCallersWholeWaitIsBoundedByTheLimit) {
    constexpr int kLimitMs = 1000;
    constexpr int kCallers = 4;
    reopen(kLimitMs);
    std::vector<std::future<std::chrono::milliseconds>> calls;
    for (int i = 0; i < kCallers; ++i) {
        calls.push_back(std::async(std::launch::async, [&] {
            int32_t millivolts = 0;
            const auto started = Clock::now();
            EXPECT_EQ(SNTMonitorVoltage(1, &millivolts, &socket_), 0);
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        }));
    }
    for (auto& call : calls) {
        // Taking turns, the last would end after kCallers limits.
        EXPECT_LT(call.get().count(), 2 * kLimitMs);
    }
}

// Two threads calling functions of one kind each get their own answer: the second request goes
// out only after the first answer was taken.
TEST_F(SntSession, TwoCallersOfOneKindEachGetTheirOwnAnswer) {
    int32_t first = 0, second = 0;
    auto one = start([&] { return SNTMonitorVoltage(1, &first, &socket_); });
    auto two = start([&] { return SNTMonitorVoltage(4, &second, &socket_); });
    for (int i = 0; i < 2; ++i) {
        const SessionRequest got = request();
        EXPECT_FALSE(server_.nextRequest(100ms).has_value());  // the other one waits its turn
        server_.answer(got.code + 0x10000, {got.code == 0x20010 ? 12000 : 5000});
    }
    EXPECT_EQ(one.get(), 1);
    EXPECT_EQ(two.get(), 1);
    EXPECT_EQ(first, 12000);
    EXPECT_EQ(second, 5000);
}

// Once the connection is gone, calls fail at once rather than waiting for an answer.
TEST_F(SntSession, AClosedOrOutOfStepConnectionFailsCallsAtOnce) {
    struct Case {
        const char* name;
        std::function<void(ScriptedSessionServer&)> breakIt;
    };
    const Case cases[] = {
        {"closed by the server", [](ScriptedSessionServer& server) { server.disconnect(); }},
        {"an answer longer than the answer area",
         [](ScriptedSessionServer& server) {
             std::vector<uint8_t> header = sessionMessage(0x3000A);
             header[4] = 0x01;  // length 65537
             header[6] = 0x01;
             server.send(header);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        reopen(static_cast<int>(kLongWait.count()));
        int32_t millivolts = 0;
        auto call = start([&] { return SNTMonitorVoltage(1, &millivolts, &socket_); });
        request();
        test.breakIt(server_);
        EXPECT_EQ(call.get(), 0);
        EXPECT_TRUE(server_.waitForClientClose());

        const auto started = Clock::now();
        EXPECT_EQ(SNTMonitorVoltage(1, &millivolts, &socket_), 0);
        EXPECT_EQ(SNTMonitorThermal(1, &socket_, nullptr), -1);
        EXPECT_LT(Clock::now() - started, kLongWait / 2);
    }
}

TEST_F(SntSession, CallsAfterCloseFailAtOnce) {
    EXPECT_EQ(SNTCloseSession(&socket_), 1);
    EXPECT_TRUE(server_.waitForClientClose());
    int32_t millivolts = 0;
    EXPECT_EQ(SNTMonitorVoltage(1, &millivolts, &socket_), 0);
    EXPECT_EQ(SNTCloseSession(&socket_), 1);
    open(kPatientWaitMs);  // a new session may follow
}

TEST_F(SntSession, ErrorEventsReachTheStoredHandler) {
    RecordedErrorEvents events;
    int32_t millivolts = 0;
    // No handler yet: the event is read and dropped, and the answer after it still arrives.
    auto call = start([&] { return SNTMonitorVoltage(1, &millivolts, &socket_); });
    request();
    std::vector<uint8_t> stream = sessionMessage(0x400000, {1, 2});
    const auto answer = sessionMessage(0x30010, {12000});
    stream.insert(stream.end(), answer.begin(), answer.end());
    server_.send(stream);
    EXPECT_EQ(call.get(), 1);

    auto subscribe = start([&] {
        return SNTSetErrorEventHandler(&RecordedErrorEvents::handler, &socket_, events.userData());
    });
    EXPECT_EQ(request().code, 0x440000u);
    server_.answer(0x450000);
    EXPECT_EQ(subscribe.get(), 1);

    server_.send(sessionMessage(0x400000, {7, 9}));
    server_.send(sessionMessage(0x400000, {3}));  // too short for two words: dropped
    server_.send(sessionMessage(0x600000, {3, 0x1005F}));
    ASSERT_TRUE(events.waitFor(2));
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.calls[0], (std::array<uint64_t, 3>{7, 9, events.userData()}));
        EXPECT_EQ(events.calls[1], (std::array<uint64_t, 3>{3, 0x1005F, events.userData()}));
        EXPECT_NE(events.thread, std::this_thread::get_id());
    }

    // A failed request still replaces the user data; a null handler keeps the stored handler.
    RecordedErrorEvents other;
    auto failing =
        start([&] { return SNTSetErrorEventHandler(nullptr, &socket_, other.userData()); });
    EXPECT_EQ(request().code, 0x420000u);
    server_.answer(0x650000);
    EXPECT_EQ(failing.get(), 0);
    server_.send(sessionMessage(0x400000, {5, 6}));
    ASSERT_TRUE(other.waitFor(1));
    EXPECT_EQ(events.count(), 2u);

    // After the close the handler is forgotten.
    reopen(kPatientWaitMs);
    server_.send(sessionMessage(0x400000, {8, 8}));
    auto after = start([&] { return SNTMonitorVoltage(1, &millivolts, &socket_); });
    request();
    server_.answer(0x30010, {12000});
    EXPECT_EQ(after.get(), 1);
    EXPECT_EQ(other.count(), 1u);
}

}  // namespace

}  // namespace sentrim::testing
