// The monitoring API's suite registered over each back-end this library has: the local board,
// and the same board through a session with this process's own monitoring server on loopback,
// the library's one-at-a-time server and sentrimd's many-client server alike.
#include <cstring>
#include <memory>

#include "concurrent_server.h"
#include "raw_tcp_client.h"
#include "recorded_error_events.h"
#include "snt_api_suite.h"

namespace sentrim::testing {

namespace {

// What the remote target opened; the suite runs one case at a time.
struct LoopbackSession {
    int listeningSocket = -1;
    sockaddr_in serverAddress{};
    int socket = -1;
    sockaddr_in address{};
};

LoopbackSession& loopback() {
    static LoopbackSession session;
    return session;
}

SntTarget remoteTarget() {
    return SntTarget{"Remote",
                     [](SimulatedBoard&) -> SessionHandle {
                         LoopbackSession& s = loopback();
                         if (SNTStartServer(0, &s.serverAddress, &s.listeningSocket) != 1) {
                             ADD_FAILURE() << "the monitoring server does not start";
                             return nullptr;
                         }
                         if (SNTConnectSession("127.0.0.1", boundPort(s.listeningSocket),
                                               &s.address, &s.socket) != 1) {
                             ADD_FAILURE() << "no session with the monitoring server";
                             return nullptr;
                         }
                         return &s.socket;
                     },
                     [] {
                         LoopbackSession& s = loopback();
                         SNTCloseSession(&s.socket);
                         SNTStopServer(&s.listeningSocket);
                     }};
}

std::unique_ptr<tools::ConcurrentServer>& manyClientServer() {
    static std::unique_ptr<tools::ConcurrentServer> server;
    return server;
}

SntTarget manyClientTarget() {
    return SntTarget{
        "RemoteManyClients",
        [](SimulatedBoard&) -> SessionHandle {
            LoopbackSession& s = loopback();
            auto& server = manyClientServer();
            server = std::make_unique<tools::ConcurrentServer>(tools::ConcurrentServerOptions{});
            if (!server->start(0)) {
                ADD_FAILURE() << "the many-client server does not start: " << std::strerror(errno);
                return nullptr;
            }
            if (SNTConnectSession("127.0.0.1", server->port(), &s.address, &s.socket) != 1) {
                ADD_FAILURE() << "no session with the many-client server";
                return nullptr;
            }
            return &s.socket;
        },
        [] {
            SNTCloseSession(&loopback().socket);
            manyClientServer().reset();
        }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, SntApiSuite,
                         ::testing::Values(localTarget(), remoteTarget(), manyClientTarget()),
                         sntTargetName);

namespace {

using SntRemoteEvents = SimulatedBoard;

// Events raised on the board reach a remote handler on the session's receiver thread, and none
// reaches it once the client has closed its session.
TEST_F(SntRemoteEvents, StopWhenTheClientCloses) {
    const SntTarget target = remoteTarget();
    SessionHandle session = target.open(*this);
    ASSERT_NE(session, nullptr);
    RecordedErrorEvents events;
    ASSERT_EQ(SNTSetErrorEventHandler(&RecordedErrorEvents::handler, session, events.userData()),
              1);
    command("event raise 4 0x10");
    ASSERT_TRUE(events.waitFor(1));
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.calls[0], (std::array<uint64_t, 3>{4, 0x10, events.userData()}));
        EXPECT_NE(events.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(SNTCloseSession(session), 1);

    // The server ended the subscription with the connection: a new session that subscribes
    // afresh gets events again, and the closed one got nothing more.
    command("event raise 5 0x20");
    LoopbackSession& s = loopback();
    ASSERT_EQ(SNTConnectSession("127.0.0.1", boundPort(s.listeningSocket), &s.address, &s.socket),
              1);
    RecordedErrorEvents fresh;
    ASSERT_EQ(SNTSetErrorEventHandler(&RecordedErrorEvents::handler, session, fresh.userData()), 1);
    command("event raise 6 0x30");
    ASSERT_TRUE(fresh.waitFor(1));
    int32_t millivolts = 0;
    EXPECT_EQ(SNTMonitorVoltage(1, &millivolts, session), 1);
    EXPECT_EQ(events.count(), 1u);
    target.close();
}

}  // namespace

}  // namespace sentrim::testing
