// The remote board's link through the real session client, against loopback listeners that hold
// it up: one whose backlog is full (its connects never complete, as to a host that drops
// packets) and a server that takes the connection and never answers. A stop ends the cycle at
// once whatever it waits for, and once the network lets go no descriptor or thread is left.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <thread>

#include "link_cycle_thread.h"
#include "raw_tcp_client.h"
#include "remote_board_link.h"
#include "scripted_session_server.h"
#include "stalling_listeners.h"

namespace sentrim::app {
namespace {

using namespace std::chrono_literals;

// Far below what the network would hold a cycle up for: the kernel's connect gives up after
// about two minutes, and the session client waits 15 s for an answer.
constexpr auto kPromptly = 3s;

// Stops `link` while `cycle` waits and returns how long the cycle took to end then.
std::chrono::milliseconds stopAndTime(RemoteBoardLink& link, std::future<void>& cycle) {
    const auto start = std::chrono::steady_clock::now();
    link.stop();
    cycle.wait_for(60s);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// What the process holds: its open descriptors and its threads.
struct Held {
    size_t descriptors = 0;
    size_t threads = 0;

    static Held now() { return {testing::openDescriptorCount(), testing::threadCount()}; }
    // Taken before a test: a sanitizer's run-time starts a thread of its own with the process's
    // first thread, which must not count as one the test left behind.
    static Held before() {
        std::thread([] {}).join();
        return now();
    }
    // Waits (bounded) until the process holds no more than this again.
    bool cameBack() const {
        for (int tries = 0; tries < 300; ++tries) {
            const Held held = now();
            if (held.descriptors <= descriptors && held.threads <= threads) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

std::ostream& operator<<(std::ostream& out, const Held& held) {
    return out << held.descriptors << " descriptors, " << held.threads << " threads";
}

TEST(RemoteBoardLinkOnTheNetwork, AStopDoesNotWaitForAConnectThatNeverCompletes) {
    const Held before = Held::before();
    {
        auto blackHole = std::make_unique<testing::BlackHoleListener>();
        ASSERT_NE(blackHole->port(), 0);
        ASSERT_TRUE(blackHole->swallowsConnects(300ms)) << "the fixture lets connects through";
        RemoteBoardLink link({"127.0.0.1", blackHole->port()});
        std::future<void> cycle = cycleOnItsThread(link);
        ASSERT_EQ(cycle.wait_for(500ms), std::future_status::timeout) << "the connect completed";
        EXPECT_EQ(link.status(),
                  "Connecting to 127.0.0.1:" + std::to_string(blackHole->port()) + "\u2026");
        EXPECT_LT(stopAndTime(link, cycle), kPromptly);
        EXPECT_FALSE(link.connected());
        // The connect goes on without the link until the kernel gives up; here the listener
        // goes away, so its next try is refused.
        blackHole.reset();
    }
    EXPECT_TRUE(before.cameBack()) << "before: " << before << "; now: " << Held::now();
}

TEST(RemoteBoardLinkOnTheNetwork, AStopDoesNotWaitForAServerThatNeverAnswers) {
    const Held before = Held::before();
    {
        testing::ScriptedSessionServer server;
        RemoteBoardLink link({"127.0.0.1", server.port()});
        std::future<void> cycle = cycleOnItsThread(link);
        ASSERT_TRUE(server.nextRequest().has_value()) << "no reading was asked for";
        ASSERT_EQ(cycle.wait_for(200ms), std::future_status::timeout) << "the reading ended";
        EXPECT_LT(stopAndTime(link, cycle), kPromptly);
        EXPECT_FALSE(link.connected());
        // The session was ended: its connection closed, and nothing more was asked for.
        EXPECT_TRUE(server.waitForClientClose());
        EXPECT_FALSE(server.nextRequest(0ms).has_value());
    }
    EXPECT_TRUE(before.cameBack()) << "before: " << before << "; now: " << Held::now();
}

}  // namespace
}  // namespace sentrim::app
