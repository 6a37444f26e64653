// The monitoring server of libsnt.so against the steady simulated board, driven over loopback TCP
// by a bare client that sends and checks the protocol's bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "monitoring_server.h"
#include "parameter_record_access.h"
#include "raw_tcp_client.h"
#include "sentrim/snt/protocol_answers.h"
#include "sentrim/snt/protocol_message.h"
#include "sentrim/snt/protocol_requests.h"
#include "simulated_board_fixture.h"
#include "snt_api.h"

namespace sentrim::testing {

namespace {

using namespace snt::protocol;

// Copies the encoded message, header and payload together, so that a test can send just the first
// bytes of it.
std::vector<uint8_t> bytesOf(const Message& message) {
    return {message.bytes().begin(), message.bytes().end()};
}

// Gives a bare header with a code and length of the caller's choosing. The payload it announces is
// not included: a test adds it with resize or leaves it out on purpose.
std::vector<uint8_t> headerBytes(uint32_t code, uint32_t length) {
    std::vector<uint8_t> bytes(kHeaderSize);
    encodeHeader(std::span<uint8_t, kHeaderSize>(bytes.data(), kHeaderSize), {code, length});
    return bytes;
}

// One message off the connection: its header and payload.
struct Received {
    uint32_t code = 0;
    std::vector<uint8_t> payload;
};

// Works in two steps because the header alone says how long the payload is. Gives nothing if
// either part fails to arrive, so callers assert on the result before they use it. It takes
// whatever message comes next, which after a subscription may be an event and not the answer to
// the last request.
std::optional<Received> receiveMessage(RawTcpClient& client) {
    const auto header = client.receive(kHeaderSize);
    if (!header) {
        return std::nullopt;
    }
    const MessageHeader decoded = *decodeHeader(*header);
    const auto payload = client.receive(decoded.length);
    if (!payload) {
        return std::nullopt;
    }
    return Received{decoded.code, *payload};
}

// Sends `request` on `client` and reads the next message.
std::optional<Received> ask(RawTcpClient& client, const Message& request) {
    if (!client.send(request.bytes())) {
        return std::nullopt;
    }
    return receiveMessage(client);
}

// Reads the payload's word as signed, so that a reading of -1 compares as -1. If the payload is
// too short for the index, the result is 0xBADBAD, which makes the comparison fail visibly without
// reading past the end.
int32_t word(const Received& message, size_t index) {
    return static_cast<int32_t>(payloadWord(message.payload, index).value_or(0xBADBAD));
}

// Gives each test a running server in the test's own process, on the same simulated board the
// local API calls use. The board has to be set up before the server starts. TearDown expects the
// stop to succeed, also in the test that has already stopped and restarted the server itself.
class MonitoringServer : public SimulatedBoard {
  protected:
    void SetUp() override {
        SimulatedBoard::SetUp();
        // Port 0 lets the kernel pick a free port, which is then read back from the listening
        // socket for the clients to connect to.
        ASSERT_EQ(SNTStartServer(0, &address_, &listening_), 1);
        port_ = boundPort(listening_);
        ASSERT_NE(port_, 0);
    }
    void TearDown() override { EXPECT_EQ(SNTStopServer(&listening_), 1); }

    sockaddr_in address_{};
    int listening_ = -1;
    uint16_t port_ = 0;
};

TEST_F(MonitoringServer, AnswersReadingsAndThresholdsAsTheLocalPathGivesThem) {
    RawTcpClient client(port_);
    ASSERT_TRUE(client.connected());

    int32_t millivolts = 0;
    // The expected value comes from a local call with no session. The board is steady, so the
    // server's answer must carry the same number.
    ASSERT_EQ(SNTMonitorVoltage(1, &millivolts, nullptr), 1);
    auto voltage = ask(client, *readingRequest(Subject::Voltage, 1));
    ASSERT_TRUE(voltage);
    EXPECT_EQ(voltage->code, 0x30010u);
    ASSERT_EQ(voltage->payload.size(), 4u);
    EXPECT_EQ(word(*voltage, 0), millivolts);

    int32_t enable = 0, first = 0, second = 0;
    // The three words travel in the reverse order of the API's outputs: second limit, first limit,
    // enable. The checks below therefore compare word 0 with second and word 2 with enable.
    ASSERT_EQ(SNTGetFanThreshold(4, &enable, &first, &second, nullptr), 1);
    auto threshold = ask(client, *thresholdReadRequest(Subject::Fan, 4));
    ASSERT_TRUE(threshold);
    EXPECT_EQ(threshold->code, 0x130007u);
    ASSERT_EQ(threshold->payload.size(), 12u);
    EXPECT_EQ(word(*threshold, 0), second);
    EXPECT_EQ(word(*threshold, 1), first);
    EXPECT_EQ(word(*threshold, 2), enable);

    SystemInfoRecord local{};
    ASSERT_EQ(SNTGetSystemInfo(&local, nullptr), 1);
    auto info = ask(client, *readingRequest(Subject::SystemInfo));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->code, 0x30001u);
    EXPECT_EQ(info->payload, std::vector<uint8_t>(local.bytes, local.bytes + sizeof local.bytes));

    auto log = ask(client, *readingRequest(Subject::ErrorLog));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->code, 0x3000Au);
    EXPECT_EQ(log->payload.size(), 65536u);
}

// The answer keeps the ordinary code 0x30003 and carries -1 as its reading, the same word that a
// sensor at -1 degrees would give.
TEST_F(MonitoringServer, AFailingSensorIsAnsweredWithMinusOneNotAFailure) {
    command("sensor refuse thermal 0 on");
    RawTcpClient client(port_);
    auto answer = ask(client, *readingRequest(Subject::Temperature, 0));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x30003u);
    EXPECT_EQ(word(*answer, 0), -1);
}

TEST_F(MonitoringServer, WatchdogWriteIsStoredAsItArrives) {
    RawTcpClient client(port_);
    // Mode 1 with time 0, which the API's own setter refuses.
    auto answer = ask(client, watchdogWriteRequest(1, 0));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x150009u);
    EXPECT_TRUE(answer->payload.empty());
    // Reads the record back from the board, because the answer has an empty payload and says
    // nothing about what was stored.
    const BiosParameterRecord record = boardRecord();
    EXPECT_EQ(wordAt(record, KBIO_BPR_WATCHDOG_MODE), 1u);
    EXPECT_EQ(wordAt(record, KBIO_BPR_WATCHDOG_TIME), 0u);

    answer = ask(client, *boardParameterWriteRequest(2, 0x01020304));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x150015u);
    EXPECT_EQ(wordAt(boardRecord(), KBIO_BPR_BOARD_PARAMETER_2), 0x01020304u);
}

TEST_F(MonitoringServer, UndefinedRequestsAreDroppedAndTheConnectionGoesOn) {
    RawTcpClient client(port_);
    // A code the server has no answer for, with no payload: only the header has to be skipped.
    ASSERT_TRUE(client.send(headerBytes(0x20008, 0)));
    // Here the server must also consume the 12 announced bytes. If it skipped only the header, it
    // would take the payload for the next header and lose its place in the stream.
    std::vector<uint8_t> withPayload = headerBytes(0x77777777, 12);
    withPayload.resize(withPayload.size() + 12, 0x02);  // bytes that look like a request code
    ASSERT_TRUE(client.send(withPayload));
    // Selector 4 has an answer code of its own, 0x3000E, so a reply to either of the dropped
    // requests would show up here as a different code.
    auto answer = ask(client, *readingRequest(Subject::Voltage, 4));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x3000Eu);  // the first thing that comes back
}

TEST_F(MonitoringServer, ARequestLongerThanTheMessageBufferClosesTheConnection) {
    RawTcpClient client(port_);
    // The whole announced payload is sent, so the server is not merely waiting for missing bytes
    // when it closes the connection.
    std::vector<uint8_t> request = headerBytes(0x140004, 2049);
    request.resize(kHeaderSize + 2049);
    ASSERT_TRUE(client.send(request));
    EXPECT_TRUE(client.closedByServer());

    // Only the offending connection is lost: the server goes on to accept and answer the next
    // client.
    RawTcpClient next(port_);
    auto answer = ask(next, *readingRequest(Subject::Fan, 2));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x30006u);
}

TEST_F(MonitoringServer, ASecondClientIsAnsweredOnlyAfterTheFirstDisconnects) {
    auto first = std::make_unique<RawTcpClient>(port_);
    ASSERT_TRUE(ask(*first, *readingRequest(Subject::Voltage, 1)));  // being served
    RawTcpClient second(port_);
    // Connecting succeeds although the server is busy, since the kernel completes the handshake
    // for a connection in the listen queue. The request sent next waits in the socket's buffer in
    // the same way.
    ASSERT_TRUE(second.connected());
    ASSERT_TRUE(second.send(readingRequest(Subject::Voltage, 2)->bytes()));
    // The server answers the first client again; the second is still waiting.
    ASSERT_TRUE(ask(*first, *readingRequest(Subject::Voltage, 1)));
    // A wait of zero only asks whether anything has arrived by now. The first client's second
    // round trip has just given the server an occasion to answer out of turn.
    EXPECT_FALSE(second.receive(kHeaderSize, std::chrono::milliseconds(0)));
    // Destroying the first client ends its connection, which frees the server for the second. The
    // request sent earlier is then answered without being sent again.
    first.reset();
    auto answer = receiveMessage(second);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x30011u);
}

// The four requests depend on each other's effect and must stay in this order: ending with no
// subscription fails, the first start succeeds, a second start fails, and ending then succeeds.
// Both kinds of request share the codes 0x450000 for success and 0x650000 for failure.
TEST_F(MonitoringServer, EventRequestsAnswerAsTheHardwareLibraryAllows) {
    RawTcpClient client(port_);
    auto answer = ask(client, subscriptionRequest(false));  // nothing to end
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x650000u);
    answer = ask(client, subscriptionRequest(true));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x450000u);
    answer = ask(client, subscriptionRequest(true));  // one subscription at a time
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x650000u);
    answer = ask(client, subscriptionRequest(false));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x450000u);
}

// Does nothing; the test below only needs a valid handler address to register.
void ignoreEvent(uint32_t, uint32_t, uintptr_t) {}

// Events raised on the board arrive as whole 16-byte messages between whole answers, and the
// subscription ends with the connection.
TEST_F(MonitoringServer, EventsArriveWholeBetweenAnswersUntilTheClientCloses) {
    auto client = std::make_unique<RawTcpClient>(port_);
    auto subscribed = ask(*client, subscriptionRequest(true));
    ASSERT_TRUE(subscribed);
    ASSERT_EQ(subscribed->code, 0x450000u);

    constexpr int kRounds = 40;
    // Events are raised from a second thread so that they occur while the server is writing
    // answers. Each carries its own pair of numbers, for example 0x102 and 0xA0002 for i = 2, so a
    // lost, repeated or reordered event can be told apart.
    std::thread raiser([this] {
        auto control = sim_.control();
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(control->raiseErrorEvent(0x100 + i, 0xA0000 + i));
        }
    });
    // All requests go out before the first answer is read, so that many answers are pending while
    // the events come in.
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(client->send(readingRequest(Subject::Voltage, 16)->bytes()));
    }
    int answers = 0;
    std::vector<std::pair<int32_t, int32_t>> events;
    // How answers and events interleave is not fixed, so the loop runs until both counts are
    // reached. A message written into the middle of another would shift the stream and fail the
    // checks on code or size.
    while (answers < kRounds || events.size() < kRounds) {
        const auto message = receiveMessage(*client);
        ASSERT_TRUE(message) << answers << " answers, " << events.size() << " events";
        if (message->code == kErrorEvent) {
            ASSERT_EQ(message->payload.size(), 8u);
            events.emplace_back(word(*message, 0), word(*message, 1));
        } else {
            ASSERT_EQ(message->code, 0x3000Du);
            ASSERT_EQ(message->payload.size(), 4u);
            ++answers;
        }
    }
    raiser.join();
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(events[i], std::make_pair(0x100 + i, 0xA0000 + i));
    }

    // Once the connection has ended (the next client is served), the subscription is gone:
    // this process may register a handler of its own again.
    client.reset();
    RawTcpClient next(port_);
    ASSERT_TRUE(ask(next, *readingRequest(Subject::Voltage, 16)));
    // The hardware library takes one subscription at a time, so this succeeds only if the server
    // has given up its own. The second call removes the handler again.
    EXPECT_EQ(KBIO_SetErrorEventHandler(&ignoreEvent, 1), 1);
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
}

TEST_F(MonitoringServer, StopEndsTheConnectionBeingServedAndTheServerStartsAgain) {
    RawTcpClient client(port_);
    ASSERT_TRUE(ask(client, *readingRequest(Subject::Voltage, 1)));
    // Keeps the descriptor's number, because stopping sets the variable to -1 and the number is
    // needed to check that the socket was really closed.
    const int listening = listening_;
    EXPECT_EQ(SNTStopServer(&listening_), 1);
    EXPECT_EQ(listening_, -1);
    EXPECT_TRUE(client.closedByServer());
    EXPECT_EQ(::fcntl(listening, F_GETFD), -1);  // closed (no other thread opens descriptors)

    // Starting again reuses the same variables, and leaves a running server for TearDown to stop.
    ASSERT_EQ(SNTStartServer(0, &address_, &listening_), 1);
    RawTcpClient again(boundPort(listening_));
    EXPECT_TRUE(ask(again, *readingRequest(Subject::Voltage, 1)));
}

TEST_F(MonitoringServer, SurvivesAThousandClientsThatDieMidMessage) {
    {
        // Whatever the first connection sets up once (the driver channel) is there before the
        // count.
        RawTcpClient warmUp(port_);
        ASSERT_TRUE(ask(warmUp, *readingRequest(Subject::Voltage, 1)));
    }
    // Counted while a client is being served, here and at the end.
    auto settle = std::make_unique<RawTcpClient>(port_);
    ASSERT_TRUE(ask(*settle, *readingRequest(Subject::Voltage, 1)));
    // Both counts are taken with one client connected and answered, so each includes the same
    // sockets for that connection. Without this the two numbers could not be compared for
    // equality.
    const size_t before = openDescriptorCount();
    settle->abort();
    const std::vector<uint8_t> limits = bytesOf(*limitsWriteRequest(Subject::Fan, 0, 1, 1, 1));
    for (int i = 0; i < 1000; ++i) {
        RawTcpClient client(port_);
        // A whole request first, so that the client is being served (and no longer waits in
        // the listen queue) when it dies.
        ASSERT_TRUE(ask(client, *readingRequest(Subject::Fan, 0))) << i;
        // Part of a header, a whole header without its payload, or part of a payload.
        const size_t cut = i % 3 == 0 ? 3 : i % 3 == 1 ? 8 : 100;
        // The cut cycles with i: 3 bytes for i = 0, 8 for i = 1 and 100 for i = 2, which is the
        // header and 92 bytes of payload. The write is never complete, so the server must give up
        // on it when the client dies.
        ASSERT_TRUE(client.send(std::span<const uint8_t>(limits.data(), cut)));
        client.abort();
    }
    RawTcpClient last(port_);
    auto answer = ask(last, *readingRequest(Subject::Voltage, 1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x30010u);
    // Clients are served one after another, so an answer to the last one means the server has
    // finished with the thousand before it. A descriptor kept for any of them would raise the
    // count.
    EXPECT_EQ(openDescriptorCount(), before);
}

// Start-up failures leave no socket behind.
TEST_F(SimulatedBoard, ServerStartOnAPortInUseFailsAndClosesItsSocket) {
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    // With the address and port left zero, the kernel picks a free port on all interfaces. This
    // socket stays open during the attempt, and is already included in the count below.
    any.sin_family = AF_INET;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    const size_t before = openDescriptorCount();
    sockaddr_in address{};
    // A value that is neither a descriptor in use here nor -1, so the check shows that a failed
    // start writes -1 itself.
    int listening = 12345;
    EXPECT_EQ(SNTStartServer(boundPort(taken), &address, &listening), 0);
    EXPECT_EQ(listening, -1);
    EXPECT_EQ(openDescriptorCount(), before);
    ::close(taken);
}

TEST_F(SimulatedBoard, ServerStartFailsWhenTheParameterStoreCannotBeRead) {
    // What the hardware library keeps open once it is used is there before the count.
    boardRecord();
    // The refusal comes after the first read of the record, so that read can still succeed and
    // open what the library keeps.
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_BIOS32_CALL, "always"));
    const size_t before = openDescriptorCount();
    sockaddr_in address{};
    int listening = -1;
    EXPECT_EQ(SNTStartServer(0, &address, &listening), 0);
    EXPECT_EQ(listening, -1);
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_EQ(SNTStartServer(70000, &address, &listening), 0);  // no such port
}

// The host program's options, through the server's internal interface.
TEST_F(SimulatedBoard, AnIdleClientIsClosedAtTheLimitButOneWaitingForEventsIsNot) {
    snt::ServerOptions options;
    options.idleLimit = std::chrono::milliseconds(200);
    std::vector<std::string> log;
    std::mutex logMutex;
    // The server may call this from a thread of its own, hence the mutex. The detail is copied
    // into the entry, since a string_view does not own its text. The lambda refers to log and
    // logMutex, so both must outlive the server.
    options.log = [&](snt::ServerEvent event, const sockaddr_in*, std::string_view detail) {
        std::lock_guard lock(logMutex);
        log.push_back(std::to_string(static_cast<int>(event)) + " " + std::string(detail));
    };
    sockaddr_in address{};
    int listening = -1;
    ASSERT_TRUE(snt::startServer(0, &address, &listening, options));
    const uint16_t port = boundPort(listening);
    {
        RawTcpClient silent(port);
        // Sends three bytes of a header and then nothing, so the idle limit must also end a
        // connection that stopped in the middle of a message.
        ASSERT_TRUE(silent.send(std::span<const uint8_t>(headerBytes(0x20010, 0).data(), 3)));
        EXPECT_TRUE(silent.closedByServer());
    }
    RawTcpClient listener(port);
    auto subscribed = ask(listener, subscriptionRequest(true));
    ASSERT_TRUE(subscribed);
    EXPECT_EQ(subscribed->code, 0x450000u);
    // Twice the idle limit later the subscribed client is still served.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The event is raised after the wait, so its arrival shows that both the connection and the
    // subscription outlasted the limit.
    ASSERT_TRUE(control_->raiseErrorEvent(5, 6));
    auto event = receiveMessage(listener);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->code, kErrorEvent);
    snt::stopServer(&listening);
    EXPECT_TRUE(listener.closedByServer());
    std::lock_guard lock(logMutex);
    // Entries are the event's number, a space and the detail. Index 2 is the end of the silent
    // client and index 4 that of the subscribed one, each with its own reason.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2], std::to_string(static_cast<int>(snt::ServerEvent::Disconnected)) +
                          " idle limit reached");
    EXPECT_EQ(log[4], std::to_string(static_cast<int>(snt::ServerEvent::Disconnected)) +
                          " server stopping");
}

}  // namespace

}  // namespace sentrim::testing
