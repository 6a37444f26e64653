// The remote board's link on a fake session and clock: connecting, the back-off after a refusal,
// a lost or refused session, a reading that hangs, the disks it never reads, what the status
// listener hears, and a stop while the network holds up a connect or a reading.
#include "remote_board_link.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sentrim::app {
namespace {

using namespace std::chrono_literals;
using Clock = RemoteBoardLink::Clock;

// The board behind the fake session: every reading answers `answers`, or fails; a reading may
// take some time of the fake clock.
struct FakeBoard {
    Clock::time_point now{};
    std::deque<int> connectErrors;  // one per attempt: 0 connects
    int connects = 0;
    int closes = 0;
    bool answers = true;
    std::chrono::seconds readingTakes{0};
    int readings = 0;
};

class FakeSource : public readings::SensorSource {
  public:
    explicit FakeSource(FakeBoard& board) : board_(board) {}
    int32_t fanSpeed(int32_t, int32_t* speed, int32_t* status) override {
        if (!read()) {
            return 0;
        }
        *speed = 3000;
        *status = 1;
        return 1;
    }
    int32_t voltage(int32_t, int32_t* millivolts) override {
        if (!read()) {
            return 0;
        }
        *millivolts = 12000;
        return 1;
    }
    int32_t thermal(int32_t, int32_t* state) override {
        if (!read()) {
            return -1;
        }
        *state = 0;
        return 45;
    }
    int32_t smartAttribute(int32_t, int32_t, readings::SmartRecord&) override {
        ADD_FAILURE() << "the link must not ask a session for disks";
        return 0;
    }

  private:
    bool read() {
        ++board_.readings;
        board_.now += board_.readingTakes;
        return board_.answers;
    }
    FakeBoard& board_;
};

RemoteBoardLink::SessionCalls fakeCalls(FakeBoard& board) {
    RemoteBoardLink::SessionCalls calls;
    calls.connect = [&board](const char*, int32_t, sockaddr_in*, int* socket) {
        ++board.connects;
        const int error = board.connectErrors.empty() ? 0 : board.connectErrors.front();
        if (!board.connectErrors.empty()) {
            board.connectErrors.pop_front();
        }
        if (error != 0) {
            errno = error ^ 0x20000000;
            return 0;
        }
        *socket = 7;
        return 1;
    };
    calls.close = [&board](SessionHandle) { ++board.closes; };
    calls.source = [&board](SessionHandle) { return std::make_unique<FakeSource>(board); };
    calls.now = [&board] { return board.now; };
    return calls;
}

// One cycle's readings, as a sampling cycle takes some: true when the thermal one succeeded.
bool cycle(RemoteBoardLink& link) {
    link.beginCycle();
    int32_t state = 0;
    int32_t speed = 0;
    int32_t millivolts = 0;
    const bool read = link.thermal(1, &state) != -1;
    link.fanSpeed(0, &speed, &state);
    link.voltage(1, &millivolts);
    link.endCycle();
    return read;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(RemoteBoardLink, ConnectsReadsAndNeverAsksForDisks) {
    FakeBoard board;
    RemoteBoardLink link({"board.example", 7077}, fakeCalls(board));
    EXPECT_EQ(link.status(), "Connecting to board.example:7077\u2026");
    EXPECT_TRUE(cycle(link));
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(link.status(), "Connected to board.example:7077");
    readings::SmartRecord record{};
    EXPECT_EQ(link.smartAttribute(0, 194, record), 0);
    EXPECT_TRUE(cycle(link));
    EXPECT_EQ(board.connects, 1);
}

TEST(RemoteBoardLink, ARefusedConnectIsTriedAgainAfterAGrowingBackOff) {
    FakeBoard board;
    board.connectErrors = {ECONNREFUSED, ECONNREFUSED, ENOENT, 0};
    RemoteBoardLink link({"10.0.0.9", 7077}, fakeCalls(board));
    EXPECT_FALSE(cycle(link));
    EXPECT_EQ(link.status(),
              "10.0.0.9:7077 refuses the connection (is sentrimd running there?); trying again "
              "in 1 s");
    board.now += 999ms;
    EXPECT_FALSE(cycle(link));
    EXPECT_EQ(board.connects, 1);  // not before its time
    board.now += 1ms;
    EXPECT_FALSE(cycle(link));
    EXPECT_EQ(board.connects, 2);
    EXPECT_TRUE(contains(link.status(), "trying again in 2 s"));
    board.now += 2s;
    EXPECT_FALSE(cycle(link));
    EXPECT_EQ(link.status(), "no host is named 10.0.0.9; trying again in 4 s");
    board.now += 4s;
    EXPECT_TRUE(cycle(link));
    EXPECT_EQ(board.readings, 3);
}

TEST(RemoteBoardLink, TheBackOffStopsGrowingAtItsLongest) {
    FakeBoard board;
    board.connectErrors.assign(10, ECONNREFUSED);
    RemoteBoardLink link({"10.0.0.9", 7077}, fakeCalls(board));
    for (int attempt = 0; attempt < 10; ++attempt) {
        cycle(link);
        board.now += RemoteBoardLink::kLongestBackOff;
    }
    EXPECT_EQ(board.connects, 10);
    EXPECT_TRUE(contains(link.status(), "trying again in 30 s")) << link.status();
}

// What ended the session decides what the status bar says; the link comes back by itself.
TEST(RemoteBoardLink, ALostOrRefusedSessionEndsAndComesBack) {
    struct Case {
        const char* name;
        int goodCyclesFirst;
        std::chrono::seconds readingTakes;
        const char* status;
    };
    const Case cases[] = {
        {"lost after answering", 1, 0s,
         "the connection to 10.0.0.9:7077 was lost; trying again in 1 s"},
        {"closed at once", 0, 0s,
         "10.0.0.9:7077 closed the connection without answering (does its --allow take this "
         "address?); trying again in 1 s"},
        {"hung", 1, RemoteBoardLink::kHungReading,
         "10.0.0.9:7077 stopped answering; trying again in 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBoard board;
        RemoteBoardLink link({"10.0.0.9", 7077}, fakeCalls(board));
        for (int good = 0; good < c.goodCyclesFirst; ++good) {
            ASSERT_TRUE(cycle(link));
        }
        board.answers = false;
        board.readingTakes = c.readingTakes;
        const int readingsBefore = board.readings;
        EXPECT_FALSE(cycle(link));
        EXPECT_EQ(link.status(), c.status);
        EXPECT_FALSE(link.connected());
        EXPECT_EQ(board.closes, 1);
        // A hung reading spares the cycle the rest of its waits.
        EXPECT_EQ(board.readings - readingsBefore, c.readingTakes > 0s ? 1 : 3);

        board.answers = true;
        board.readingTakes = 0s;
        board.now += 1s;
        EXPECT_TRUE(cycle(link));
        EXPECT_EQ(link.status(), "Connected again to 10.0.0.9:7077");
    }
}

// The listener hears each change once, on the worker's thread; a connect that is answered at once
// (here: refused) is not announced first.
TEST(RemoteBoardLink, TheListenerHearsEachChangeOnce) {
    FakeBoard board;
    board.connectErrors = {ECONNREFUSED};
    RemoteBoardLink link({"10.0.0.9", 7077}, fakeCalls(board));
    std::vector<std::string> heard;
    link.setStatusListener([&heard](const std::string& status) { heard.push_back(status); });
    EXPECT_FALSE(cycle(link));
    board.now += 1s;
    EXPECT_TRUE(cycle(link));
    EXPECT_TRUE(cycle(link));
    board.answers = false;
    EXPECT_FALSE(cycle(link));
    const std::vector<std::string> expected = {
        "10.0.0.9:7077 refuses the connection (is sentrimd running there?); trying again in 1 s",
        "Connected to 10.0.0.9:7077",
        "the connection to 10.0.0.9:7077 was lost; trying again in 1 s",
    };
    EXPECT_EQ(heard, expected);
}

// A network that holds up the connect or the reading until the test lets it go, or until the
// link shuts the session's connection down. Shared with the connect's own thread, which may
// outlive the link.
struct HeldUpNetwork {
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point now{};
    std::deque<int32_t> quickResults;  // connects that return at once, before any held up
    bool connectLetGo = false;
    int32_t connectResult = 1;
    bool readingsHeldUp = false;
    int connects = 0;
    int connectsReturned = 0;
    int readings = 0;
    int shutDowns = 0;
    int closes = 0;

    // Waits (bounded) until `done` holds.
    template <typename Done>
    bool waitFor(Done done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, done);
    }
    void letConnectGo(int32_t result) {
        std::lock_guard lock(mutex);
        connectResult = result;
        connectLetGo = true;
        changed.notify_all();
    }
};

class HeldUpSource : public readings::SensorSource {
  public:
    explicit HeldUpSource(std::shared_ptr<HeldUpNetwork> network) : network_(std::move(network)) {}
    int32_t fanSpeed(int32_t, int32_t*, int32_t*) override { return read() ? 1 : 0; }
    int32_t voltage(int32_t, int32_t*) override { return read() ? 1 : 0; }
    int32_t thermal(int32_t, int32_t*) override { return read() ? 45 : -1; }
    int32_t smartAttribute(int32_t, int32_t, readings::SmartRecord&) override { return 0; }

  private:
    // A held-up reading fails once the connection is shut down under it.
    bool read() {
        std::unique_lock lock(network_->mutex);
        ++network_->readings;
        network_->changed.notify_all();
        if (!network_->readingsHeldUp) {
            return true;
        }
        network_->changed.wait_for(lock, 20s, [this] { return network_->shutDowns > 0; });
        return false;
    }
    std::shared_ptr<HeldUpNetwork> network_;
};

RemoteBoardLink::SessionCalls heldUpCalls(const std::shared_ptr<HeldUpNetwork>& network) {
    RemoteBoardLink::SessionCalls calls;
    calls.connect = [network](const char*, int32_t, sockaddr_in*, int* socket) {
        std::unique_lock lock(network->mutex);
        ++network->connects;
        network->changed.notify_all();
        int32_t result = network->connectResult;
        if (!network->quickResults.empty()) {
            result = network->quickResults.front();
            network->quickResults.pop_front();
        } else {
            network->changed.wait_for(lock, 20s, [&] { return network->connectLetGo; });
            result = network->connectResult;
        }
        ++network->connectsReturned;
        network->changed.notify_all();
        if (result != 1) {
            errno = ETIMEDOUT ^ 0x20000000;
            return 0;
        }
        *socket = 7;
        return 1;
    };
    const auto count = [network](int HeldUpNetwork::*counter) {
        return [network, counter](SessionHandle session) {
            std::lock_guard lock(network->mutex);
            EXPECT_EQ(*session, 7);
            ++(network.get()->*counter);
            network->changed.notify_all();
        };
    };
    calls.close = count(&HeldUpNetwork::closes);
    calls.shutDown = count(&HeldUpNetwork::shutDowns);
    calls.source = [network](SessionHandle) { return std::make_unique<HeldUpSource>(network); };
    calls.now = [network] {
        std::lock_guard lock(network->mutex);
        return network->now;
    };
    return calls;
}

// Runs one cycle on a thread of its own, as the worker does; true when it ended within `limit`.
class CycleOnItsThread {
  public:
    explicit CycleOnItsThread(RemoteBoardLink& link)
        : ended_(std::async(std::launch::async, [&link] { cycle(link); })) {}
    bool endsWithin(std::chrono::milliseconds limit) {
        return ended_.wait_for(limit) == std::future_status::ready;
    }

  private:
    std::future<void> ended_;
};

// A stop during a connect the network holds up returns at once and ends the cycle, which reads
// nothing; a session the connect opens afterwards is closed by the connect's own thread. While
// the connect waits, the status says so.
TEST(RemoteBoardLink, AStopDoesNotWaitForAHeldUpConnect) {
    struct Case {
        const char* name;
        int32_t lateResult;
        int closes;
    };
    for (const Case& c : {Case{"connects late", 1, 1}, Case{"fails late", 0, 0}}) {
        SCOPED_TRACE(c.name);
        const auto network = std::make_shared<HeldUpNetwork>();
        network->quickResults = {0};
        {
            RemoteBoardLink link({"10.0.0.9", 7077}, heldUpCalls(network));
            std::vector<std::string> heard;
            std::mutex heardMutex;
            link.setStatusListener([&](const std::string& status) {
                std::lock_guard lock(heardMutex);
                heard.push_back(status);
            });
            cycle(link);  // refused at once: the next attempt comes after the back-off
            {
                std::lock_guard lock(network->mutex);
                network->now += 1s;
            }
            CycleOnItsThread worker(link);
            ASSERT_TRUE(network->waitFor([&] { return network->connects == 2; }));
            for (int tries = 0; tries < 200 && link.status() != "Connecting to 10.0.0.9:7077\u2026";
                 ++tries) {
                std::this_thread::sleep_for(10ms);
            }

            link.stop();
            const bool ended = worker.endsWithin(2s);
            network->letConnectGo(c.lateResult);  // a broken link must not hang the test
            ASSERT_TRUE(ended) << "the cycle waited for the connect";
            EXPECT_FALSE(link.connected());
            // After a stop nothing is tried again, and nothing is read.
            cycle(link);
            std::lock_guard lock(heardMutex);
            ASSERT_EQ(heard.size(), 2U);
            EXPECT_EQ(heard[1], "Connecting to 10.0.0.9:7077\u2026");
        }
        ASSERT_TRUE(network->waitFor(
            [&] { return network->connectsReturned == 2 && network->closes == c.closes; }));
        std::lock_guard lock(network->mutex);
        EXPECT_EQ(network->connects, 2);
        EXPECT_EQ(network->readings, 0);
        EXPECT_EQ(network->shutDowns, 0);
    }
}

// A stop while a reading waits for the server shuts the connection down under it; the cycle
// asks nothing more and ends the session.
TEST(RemoteBoardLink, AStopShutsAHeldUpReadingDown) {
    const auto network = std::make_shared<HeldUpNetwork>();
    network->connectLetGo = true;
    network->readingsHeldUp = true;
    RemoteBoardLink link({"10.0.0.9", 7077}, heldUpCalls(network));
    CycleOnItsThread worker(link);
    ASSERT_TRUE(network->waitFor([&] { return network->readings == 1; }));
    link.stop();
    ASSERT_TRUE(worker.endsWithin(2s)) << "the cycle waited for the reading";
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(link.status(), "Connected to 10.0.0.9:7077");  // no retry is announced
    cycle(link);
    std::lock_guard lock(network->mutex);
    EXPECT_EQ(network->shutDowns, 1);
    EXPECT_EQ(network->closes, 1);
    EXPECT_EQ(network->readings, 1);
    EXPECT_EQ(network->connects, 1);
}

}  // namespace
}  // namespace sentrim::app
