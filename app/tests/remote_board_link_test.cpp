// The remote board's link on a fake session and clock: connecting, the back-off after a refusal,
// a lost or refused session, a reading that hangs, and the disks it never reads.
#include "remote_board_link.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>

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
    EXPECT_EQ(link.status(), "Connecting to board.example:7077");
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

}  // namespace
}  // namespace sentrim::app
