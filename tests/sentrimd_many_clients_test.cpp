// sentrimd's many-client server as a user runs it, against a real boardsim: clients served side
// by side while others hold their connections, error events to every subscriber, answers in
// request order, its limits, and connections that end badly leaving nothing behind.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "raw_tcp_client.h"
#include "sentrim/snt/protocol_message.h"
#include "sentrim/snt/protocol_requests.h"
#include "sentrimd_fixture.h"

namespace sentrim::testing {

namespace {

using namespace snt::protocol;
using namespace std::chrono_literals;

// The code of each message in `bytes`, front to back.
std::vector<uint32_t> codesOf(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> codes;
    size_t at = 0;
    while (const auto header =
               decodeHeader(std::span<const uint8_t>(bytes).subspan(std::min(at, bytes.size())))) {
        codes.push_back(header->code);
        at += kHeaderSize + header->length;
    }
    return codes;
}

// Entries of a /proc directory of the daemon (its descriptors or its threads).
size_t entriesOf(const std::string& directory) {
    size_t count = 0;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(dir);
    }
    return count;
}

class SentrimdClients : public SentrimdFixture {
  protected:
    // A connection that subscribed to the error events.
    std::unique_ptr<RawTcpClient> subscriber() {
        auto client = std::make_unique<RawTcpClient>(port_);
        EXPECT_TRUE(client->send(subscriptionRequest(true).bytes()));
        const auto answer = client->receive(kHeaderSize);
        EXPECT_TRUE(answer.has_value());
        if (answer) {
            EXPECT_EQ(decodeHeader(*answer)->code, kSubscriptionAnswer);
        }
        return client;
    }

    // `count` voltage readings one after another on a new connection; how many were answered.
    int readings(int count) {
        RawTcpClient client(port_);
        int answered = 0;
        for (int i = 0; i < count; ++i) {
            if (!client.send(readingRequest(Subject::Voltage, 1)->bytes())) {
                break;
            }
            const auto answer = client.receive(kHeaderSize + 4, 5000ms);
            if (!answer || decodeHeader(*answer)->code != 0x30010u) {
                break;
            }
            ++answered;
        }
        return answered;
    }

    std::string proc(const char* what) const {
        return "/proc/" + std::to_string(daemon_->pid()) + "/" + what;
    }
};

// Sixteen clients: one subscribed to the error events and silent, fifteen reading. None of the
// readers waits on the silent one (the one-at-a-time server would serve none of them while it
// holds its connection), and an event reaches every subscriber.
TEST_F(SentrimdClients, SixteenClientsAreServedWhileASubscriberIdles) {
    start({});
    const auto idle = subscriber();
    const auto other = subscriber();
    constexpr int kReaders = 14;
    constexpr int kReadings = 20;
    std::vector<std::future<int>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::async(std::launch::async, [&] { return readings(kReadings); }));
    }
    for (auto& reader : readers) {
        EXPECT_EQ(reader.get(), kReadings);
    }

    ASSERT_TRUE(control_->raiseErrorEvent(0x1234, 0x5678));
    for (RawTcpClient* client : {idle.get(), other.get()}) {
        const auto event = client->receive(kHeaderSize + 8);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(decodeHeader(*event)->code, kErrorEvent);
        EXPECT_EQ(payloadWord(std::span<const uint8_t>(*event).subspan(kHeaderSize), 0), 0x1234u);
        EXPECT_EQ(payloadWord(std::span<const uint8_t>(*event).subspan(kHeaderSize), 1), 0x5678u);
    }
}

// The library's one-at-a-time server stays available: the second client gets its answer only once
// the first has gone.
TEST_F(SentrimdClients, OneAtATimeServesTheNextClientOnlyAfterTheFirstLeaves) {
    start({"--one-at-a-time"});
    auto first = std::make_unique<RawTcpClient>(port_);
    ASSERT_TRUE(first->send(readingRequest(Subject::Voltage, 1)->bytes()));
    ASSERT_TRUE(first->receive(kHeaderSize + 4).has_value());
    RawTcpClient second(port_);
    ASSERT_TRUE(second.send(readingRequest(Subject::Voltage, 1)->bytes()));
    EXPECT_FALSE(second.receive(kHeaderSize + 4, 500ms).has_value());
    first.reset();
    EXPECT_TRUE(second.receive(kHeaderSize + 4).has_value());
}

// Requests sent together are answered in their order, the subscription requests (answered by
// the server itself) among those that go to the board; a code the server does not define gets
// no answer; the subscription rules hold per connection. The same holds for several connections
// sending theirs at once, whose sensor readings then go to the board queue as well.
TEST_F(SentrimdClients, PipelinedRequestsAreAnsweredInTheirOrder) {
    start({});
    const std::vector<Message> requests = {
        *readingRequest(Subject::Voltage, 1),
        subscriptionRequest(false),  // not subscribed: failure
        *thresholdReadRequest(Subject::Fan, 2),
        Message(0x20008, 0),  // undefined: dropped
        subscriptionRequest(true),
        subscriptionRequest(true),  // subscribed already: failure
        *readingRequest(Subject::Temperature, 1),
        subscriptionRequest(false),
        *readingRequest(Subject::ErrorLog),
        *readingRequest(Subject::Fan, 2),
        *readingRequest(Subject::Voltage, 1),
        *thresholdReadRequest(Subject::Fan, 2),
        *readingRequest(Subject::Voltage, 1),
    };
    std::vector<uint8_t> stream;
    for (const Message& request : requests) {
        stream.insert(stream.end(), request.bytes().begin(), request.bytes().end());
    }
    const size_t answerBytes =
        8 + 4 + 8 + 8 + 12 + 8 + 8 + 8 + 4 + 8 + 8 + 65536 + 8 + 8 + 8 + 4 + 8 + 12 + 8 + 4;
    const std::vector<uint32_t> expected = {0x30010,  0x650000, 0x130006, 0x450000,
                                            0x650000, 0x30002,  0x450000, 0x3000A,
                                            0x30006,  0x30010,  0x130006, 0x30010};
    for (const size_t connections : {1, 8}) {
        SCOPED_TRACE(std::to_string(connections) + " connections");
        std::vector<std::unique_ptr<RawTcpClient>> clients;
        for (size_t i = 0; i < connections; ++i) {
            clients.push_back(std::make_unique<RawTcpClient>(port_));
        }
        for (const auto& client : clients) {
            ASSERT_TRUE(client->send(stream));
        }
        for (const auto& client : clients) {
            const auto answers = client->receive(answerBytes);
            ASSERT_TRUE(answers.has_value());
            EXPECT_EQ(codesOf(*answers), expected);
        }
    }
}

// Past the client limit one more connection is closed at once and the log says why; the clients
// within it go on, and once one leaves a new one is served.
TEST_F(SentrimdClients, PastTheClientLimitAConnectionIsClosedAtOnce) {
    start({"--max-clients", "2"});
    auto first = subscriber();
    auto second = subscriber();
    {
        RawTcpClient third(port_);
        ASSERT_TRUE(third.connected());
        EXPECT_TRUE(third.closedByServer());
    }
    EXPECT_FALSE(daemon_->readUntil("too many clients").empty());
    ASSERT_TRUE(control_->raiseErrorEvent(1, 2));
    EXPECT_TRUE(first->receive(kHeaderSize + 8).has_value());
    first.reset();
    EXPECT_FALSE(daemon_->readUntil("disconnected (closed by the client)").empty());
    EXPECT_EQ(readings(3), 3);
}

// A client that sends nothing is closed at the idle limit, one that stops in the middle of a
// request likewise, and one that asks for more than 2048 bytes at once; a subscriber waits for
// events and is exempt.
TEST_F(SentrimdClients, SilentAndOversizeClientsAreClosedAndOthersGoOn) {
    start({"--idle-timeout", "1"});
    const auto waiting = subscriber();
    RawTcpClient silent(port_);
    RawTcpClient halfway(port_);
    const std::vector<uint8_t> halfHeader = {0x10, 0x00, 0x02, 0x00};
    ASSERT_TRUE(halfway.send(halfHeader));
    RawTcpClient oversize(port_);
    ASSERT_TRUE(oversize.send(Message(0x20010, 0).bytes().first(4)));
    const std::vector<uint8_t> length = {0x01, 0x08, 0x00, 0x00};  // 2049
    ASSERT_TRUE(oversize.send(length));
    EXPECT_TRUE(oversize.closedByServer(500ms));
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(halfway.closedByServer());
    EXPECT_EQ(readings(2), 2);
    ASSERT_TRUE(control_->raiseErrorEvent(3, 4));
    EXPECT_TRUE(waiting->receive(kHeaderSize + 8).has_value());
}

// Clients that go away abruptly, in the middle of a request or with one at the board, leave no
// descriptor and no thread behind: after a first round (which lets every thread the server keeps
// open what it keeps open), a second, larger round leaves no more open than there were.
TEST_F(SentrimdClients, AbruptDisconnectsLeaveNothingBehind) {
    start({});
    const Message reading = *readingRequest(Subject::Voltage, 1);
    const auto disconnect = [&](int count) {
        for (int i = 0; i < count; ++i) {
            RawTcpClient client(port_);
            ASSERT_TRUE(client.connected());
            if (i % 3 == 1) {
                ASSERT_TRUE(client.send(reading.bytes().first(5)));
            } else if (i % 3 == 2) {
                ASSERT_TRUE(client.send(reading.bytes()));
            }
            client.abort();
        }
        EXPECT_EQ(readings(1), 1);
    };
    // The server's descriptors once it has dealt with every connection (the count stays put),
    // or once they are down to `floor`.
    const auto settledDescriptors = [&](size_t floor) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        size_t count = entriesOf(proc("fd"));
        for (int steady = 0;
             steady < 10 && count > floor && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(20ms);
            const size_t now = entriesOf(proc("fd"));
            steady = now == count ? steady + 1 : 0;
            count = now;
        }
        return count;
    };
    disconnect(30);
    std::vector<std::future<int>> warmUp;
    for (int i = 0; i < 4; ++i) {
        warmUp.push_back(std::async(std::launch::async, [&] { return readings(5); }));
    }
    for (auto& client : warmUp) {
        EXPECT_EQ(client.get(), 5);
    }
    const size_t descriptors = settledDescriptors(0);
    const size_t threads = entriesOf(proc("task"));
    disconnect(200);
    EXPECT_LE(settledDescriptors(descriptors), descriptors);
    EXPECT_LE(entriesOf(proc("task")), threads);
}

}  // namespace

}  // namespace sentrim::testing
