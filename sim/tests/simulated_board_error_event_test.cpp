// The driver's error events served by an in-process simulator: a wait answers a queued event at
// once or stays pending until `event raise`, a cancel on any connection ends every pending wait,
// a closed connection's wait is forgotten, and the queue keeps at most 64 events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board_root.h"
#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/device_connection.h"
#include "simulated_board.h"
#include "temporary_directory.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

namespace platform = sentrim::platform;
using Async = std::shared_ptr<platform::AsyncControl>;

class SimulatedBoardErrorEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        simulator_ = std::make_unique<SimulatedBoard>(
            optionsForRoot<SimulatedBoardOptions>(directory_.path()));
        std::string error;
        ASSERT_TRUE(simulator_->start(error)) << error;
        first_ = open();
        second_ = open();
        ASSERT_TRUE(first_ && second_);
    }

    std::shared_ptr<platform::DeviceConnection> open() {
        return platform::DeviceConnection::open(simulator_->deviceSocketPath("KBIODD"));
    }
    // A wait sent on `connection`; once this returns the driver has taken it.
    Async submitWait(platform::DeviceConnection& connection, uint32_t capacity = 8) {
        Async wait = connection.submit(IOCTL_KBIO_WAIT_ERROR_EVENT, {}, capacity,
                                       platform::RequestKind::kWaitsForEvent);
        EXPECT_TRUE(wait);
        // Requests of one connection run in order: the next answer means the wait was run.
        std::vector<uint8_t> version(4);
        EXPECT_TRUE(connection.control(IOCTL_KBIO_GET_VERSION, {}, version).ok);
        return wait;
    }
    // The words a completed wait answered.
    static std::pair<uint32_t, uint32_t> words(const Async& wait) {
        EXPECT_EQ(wait->wait(std::chrono::seconds(10)),
                  platform::AsyncControl::WaitResult::kCompleted);
        EXPECT_TRUE(wait->result().ok) << wait->result().error;
        const std::span<const uint8_t> out = wait->output();
        if (out.size() != 8) {
            ADD_FAILURE() << "the answer holds " << out.size() << " bytes";
            return {};
        }
        return {platform::loadLe32(out.data()), platform::loadLe32(out.data() + 4)};
    }
    std::string shown(const std::string& name) {
        for (const std::string& line : simulator_->control("event show")) {
            if (line.rfind(name + " ", 0) == 0) {
                return line.substr(name.size() + 1);
            }
        }
        return "(missing)";
    }
    void ok(const std::string& line) {
        ASSERT_EQ(simulator_->control(line), std::vector<std::string>{"ok"}) << line;
    }

    sentrim::testing::TemporaryDirectory directory_{"boardsim-event-test"};
    std::unique_ptr<SimulatedBoard> simulator_;
    std::shared_ptr<platform::DeviceConnection> first_;
    std::shared_ptr<platform::DeviceConnection> second_;
};

TEST_F(SimulatedBoardErrorEvents, AWaitStaysPendingUntilAnEventArrives) {
    const Async wait = submitWait(*first_);
    EXPECT_FALSE(wait->completed());
    EXPECT_EQ(shown("waiting"), "1");
    ok("event raise 7 9");
    EXPECT_EQ(words(wait), std::make_pair(7u, 9u));
    EXPECT_EQ(shown("waiting"), "0");
    EXPECT_EQ(shown("delivered"), "1");
    EXPECT_EQ(shown("queued"), "0");
}

TEST_F(SimulatedBoardErrorEvents, EventsWithoutAWaitAreQueuedAndAnsweredInOrder) {
    ok("event raise temperature 0x0001005F");
    ok("event raise fan 0x00020384");
    const std::vector<std::string> show = simulator_->control("event show");
    EXPECT_EQ(show,
              (std::vector<std::string>{
                  "queued 2", "waiting 0", "delivered 0", "dropped 0",
                  "event 0x00000003 0x0001005F processor temperature above limit: 95 C",
                  "event 0x00000001 0x00020384 fan 2 (CASE FAN) below limit: 900 rpm", "ok"}));
    // Two waits on two connections, each answered at once, oldest event first.
    EXPECT_EQ(words(submitWait(*second_)), std::make_pair(3u, 0x0001005Fu));
    EXPECT_EQ(words(submitWait(*first_)), std::make_pair(1u, 0x00020384u));
    EXPECT_EQ(shown("queued"), "0");
}

TEST_F(SimulatedBoardErrorEvents, TheQueueKeepsSixtyFourEventsAndCountsTheDropped) {
    for (int i = 0; i < 70; ++i) {
        ok("event raise 5 " + std::to_string(i));
    }
    EXPECT_EQ(shown("queued"), "64");
    EXPECT_EQ(shown("dropped"), "6");
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(words(submitWait(*first_)), std::make_pair(5u, i));
    }
    ok("event raise 5 100");  // room again
    EXPECT_EQ(words(submitWait(*first_)), std::make_pair(5u, 100u));
    ok("event raise 5 101");
    ok("event clear");
    EXPECT_EQ(shown("queued"), "0");
    EXPECT_EQ(shown("dropped"), "6");
}

TEST_F(SimulatedBoardErrorEvents, ACancelOnAnyConnectionEndsEveryPendingWait) {
    const Async waitFirst = submitWait(*first_);
    const Async waitSecond = submitWait(*second_);
    EXPECT_EQ(shown("waiting"), "2");
    std::vector<uint8_t> none;
    ASSERT_TRUE(second_->control(IOCTL_KBIO_CANCEL_ERROR_EVENT, {}, none).ok);
    for (const Async& wait : {waitFirst, waitSecond}) {
        ASSERT_EQ(wait->wait(std::chrono::seconds(10)),
                  platform::AsyncControl::WaitResult::kCompleted);
        EXPECT_FALSE(wait->result().ok);
        EXPECT_EQ(wait->result().error, ECANCELED);
    }
    EXPECT_EQ(shown("waiting"), "0");
    // Nothing pending: the cancel is still accepted; the next event is queued, not lost.
    ASSERT_TRUE(first_->control(IOCTL_KBIO_CANCEL_ERROR_EVENT, {}, none).ok);
    ok("event raise 2 0x00012A9A");
    EXPECT_EQ(shown("queued"), "1");
    EXPECT_EQ(words(submitWait(*first_)), std::make_pair(2u, 0x00012A9Au));
}

TEST_F(SimulatedBoardErrorEvents, AClosedConnectionsWaitIsForgotten) {
    const Async wait = submitWait(*first_);
    first_->close();
    // The simulator's loop sees the closed socket within a few turns.
    for (int turn = 0; turn < 1000 && shown("waiting") != "0"; ++turn) {
    }
    EXPECT_EQ(shown("waiting"), "0");
    ok("event raise 4 0x0001005A");
    EXPECT_EQ(shown("queued"), "1");
    EXPECT_EQ(shown("delivered"), "0");
}

TEST_F(SimulatedBoardErrorEvents, AWaitWhoseAnswerDoesNotFitFailsAtOnce) {
    ok("event raise 1 2");
    const Async wait = submitWait(*first_, 4);
    ASSERT_EQ(wait->wait(std::chrono::seconds(10)), platform::AsyncControl::WaitResult::kCompleted);
    EXPECT_EQ(wait->result().error, EMSGSIZE);
    EXPECT_EQ(shown("queued"), "1");
}

// A wait with room for 16 bytes receives the board time the event was raised at after its words:
// an event that waited in the queue while the board's clock moved on keeps its own time, and
// one that went straight to a pending wait has the time of its raise too.
TEST_F(SimulatedBoardErrorEvents, AnEventKeepsTheBoardTimeItWasRaisedAt) {
    const auto boardSeconds = [&] {
        for (const std::string& line : simulator_->control("clock show")) {
            if (line.rfind("time ", 0) == 0) {
                return std::stoll(line.substr(5)) / 1000;
            }
        }
        ADD_FAILURE() << "clock show names no time";
        return 0LL;
    };
    struct Case {
        const char* name;
        bool waitFirst;  // the wait is pending before the raise
    };
    for (const Case c : {Case{"queued", false}, Case{"to a pending wait", true}}) {
        SCOPED_TRACE(c.name);
        Async wait = c.waitFirst ? submitWait(*first_, 16) : nullptr;
        const long long before = boardSeconds();
        ok("event raise 6 0x00010042");
        const long long after = boardSeconds();
        ok("clock step 7200000");  // two hours on before the answer is read
        if (!wait) {
            wait = submitWait(*first_, 16);
        }
        ASSERT_EQ(wait->wait(std::chrono::seconds(10)),
                  platform::AsyncControl::WaitResult::kCompleted);
        ASSERT_TRUE(wait->result().ok);
        const std::span<const uint8_t> out = wait->output();
        ASSERT_EQ(out.size(), 16u);
        EXPECT_EQ(platform::loadLe32(out.data()), 6u);
        EXPECT_EQ(platform::loadLe32(out.data() + 4), 0x00010042u);
        const auto raised =
            static_cast<long long>(platform::loadLe32(out.data() + 8) |
                                   uint64_t{platform::loadLe32(out.data() + 12)} << 32);
        EXPECT_GE(raised, before);
        EXPECT_LE(raised, after);
    }
    // A wait with room for the words alone receives them alone (see the tests above).
}

TEST_F(SimulatedBoardErrorEvents, MalformedEventCommandsFailAndChangeNothing) {
    const char* lines[] = {
        "event",
        "event raise",
        "event raise 1",
        "event raise 1 2 3",
        "event raise heat 1",
        "event raise -1 2",
        "event raise 1 0x100000000",
        "event show all",
        "event clear now",
        "event drop",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const std::vector<std::string> reply = simulator_->control(line);
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(reply.front().rfind("error: usage: event", 0), 0u) << reply.front();
    }
    EXPECT_EQ(shown("queued"), "0");
}

}  // namespace
}  // namespace sentrim::sim
