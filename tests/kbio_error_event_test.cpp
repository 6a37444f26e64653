// KBIO_SetErrorEventHandler against a real simulator: registration and its refusals within a
// process and across processes, a dead owner's place taken over, events reaching the handler,
// the stop sequence (no handler call once it began, a refused cancel) and a driver that refuses
// every wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kbio_api.h"
#include "program_run.h"
#include "simulated_board_fixture.h"

namespace {

using namespace std::chrono_literals;
using sentrim::testing::runCommand;
using sentrim::testing::RunningProgram;

struct Event {
    uint32_t word0;
    uint32_t word1;
    uintptr_t userData;
    bool operator==(const Event&) const = default;
};

// What the handler received; its user data is the address of the recorder. Each call takes a
// little while (`callTime`), so that a stop is likely to meet a call under way.
class Recorder {
  public:
    explicit Recorder(std::chrono::milliseconds callTime = 0ms) : callTime_(callTime) {}

    static void handle(uint32_t word0, uint32_t word1, uintptr_t userData) {
        auto* recorder = reinterpret_cast<Recorder*>(userData);
        ++recorder->active_;
        std::this_thread::sleep_for(recorder->callTime_);
        {
            std::lock_guard lock(recorder->mutex_);
            recorder->events_.push_back(Event{word0, word1, userData});
        }
        --recorder->active_;
        recorder->changed_.notify_all();
    }

    uintptr_t userData() { return reinterpret_cast<uintptr_t>(this); }

    // Waits (at most 10 s) until `count` events arrived; true when they did.
    bool awaitEvents(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
    }

    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int activeCalls() const { return active_.load(); }

  private:
    const std::chrono::milliseconds callTime_;
    std::atomic<int> active_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

class KbioErrorEvents : public sentrim::testing::SimulatedBoard {
  protected:
    void TearDown() override {
        KBIO_SetErrorEventHandler(nullptr, 0);  // a listener a failed test left behind
    }

    void raise(uint32_t word0, uint32_t word1) {
        command("event raise " + std::to_string(word0) + " " + std::to_string(word1));
    }

    static int32_t registerRecorder(Recorder& recorder) {
        return KBIO_SetErrorEventHandler(Recorder::handle, recorder.userData());
    }

    // Registers, retrying while the previous listener has not yet seen its refusal (at most 5 s).
    static bool registersSoon(Recorder& recorder) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (registerRecorder(recorder) != 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Runs the helper process's registration and says whether it returned `expected`.
    static bool helperRegisters(int expected) {
        const auto run =
            runCommand(KBIO_ERROR_EVENT_HELPER_PATH, "register " + std::to_string(expected));
        if (run.status != 0) {
            ADD_FAILURE() << run.output;
        }
        return run.status == 0;
    }

    Recorder recorder_;
};

// What KBIO_GetErrorEventTime answered within each handler call.
struct EventTimes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int32_t, int64_t>> answers;  // result, time
};

EventTimes& eventTimes() {
    static EventTimes instance;
    return instance;
}

void recordEventTime(uint32_t, uint32_t, uintptr_t) {
    int64_t seconds = -1;
    const int32_t result = KBIO_GetErrorEventTime(&seconds);
    EventTimes& t = eventTimes();
    std::lock_guard lock(t.mutex);
    t.answers.emplace_back(result, seconds);
    t.changed.notify_all();
}

// Within its call the handler learns the board's time of the event: an event that waited in the
// driver's queue while the board's clock moved on keeps the time it was raised at. Anywhere else
// there is no event time.
TEST_F(KbioErrorEvents, TheHandlerLearnsTheBoardTimeItsEventWasRaisedAt) {
    const auto boardSeconds = [&] {
        const auto lines = control_->command("clock show");
        EXPECT_TRUE(lines && !lines->empty() && lines->front().rfind("time ", 0) == 0);
        return lines && !lines->empty() ? std::stoll(lines->front().substr(5)) / 1000 : 0LL;
    };
    int64_t outside = 7;
    EXPECT_EQ(KBIO_GetErrorEventTime(&outside), 0);
    EXPECT_EQ(outside, 7);
    EXPECT_EQ(KBIO_GetErrorEventTime(nullptr), 0);

    command("clock step 86400000");  // the board a day ahead of the machine
    const long long before = boardSeconds();
    raise(7, 9);
    const long long after = boardSeconds();
    command("clock step 3600000");  // an hour passes before anybody listens
    ASSERT_EQ(KBIO_SetErrorEventHandler(recordEventTime, 0), 1);
    EventTimes& t = eventTimes();
    std::unique_lock lock(t.mutex);
    ASSERT_TRUE(t.changed.wait_for(lock, 10s, [&] { return !t.answers.empty(); }));
    EXPECT_EQ(t.answers.front().first, 1);
    EXPECT_GE(t.answers.front().second, before);
    EXPECT_LE(t.answers.front().second, after);
}

TEST_F(KbioErrorEvents, EventWordsReachTheHandlerWithTheUserData) {
    ASSERT_EQ(registerRecorder(recorder_), 1);
    raise(7, 9);
    raise(0xFFFFFFFF, 0);
    ASSERT_TRUE(recorder_.awaitEvents(2));
    EXPECT_EQ(recorder_.events(), (std::vector<Event>{{7, 9, recorder_.userData()},
                                                      {0xFFFFFFFF, 0, recorder_.userData()}}));
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
}

TEST_F(KbioErrorEvents, RegistrationsAndStopsThatAreRefused) {
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 0) << "stop without a listener";
    ASSERT_EQ(registerRecorder(recorder_), 1);
    Recorder other;
    EXPECT_EQ(registerRecorder(other), 0) << "second registration in one process";
    EXPECT_TRUE(helperRegisters(0)) << "registration of a second process while this one listens";
    // The first registration still listens, with its own user data.
    raise(1, 2);
    ASSERT_TRUE(recorder_.awaitEvents(1));
    EXPECT_EQ(recorder_.events().front(), (Event{1, 2, recorder_.userData()}));
    EXPECT_TRUE(other.events().empty());

    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 0) << "second stop";
    EXPECT_GE(countCode(takeLog(), IOCTL_KBIO_CANCEL_ERROR_EVENT), 1u);
    EXPECT_TRUE(helperRegisters(1)) << "once this process stopped, another may listen";
}

TEST_F(KbioErrorEvents, NoHandlerCallOnceTheStopReturned) {
    Recorder slow(2ms);
    ASSERT_EQ(registerRecorder(slow), 1);
    for (uint32_t i = 0; i < 20; ++i) {
        raise(i, i);
    }
    ASSERT_TRUE(slow.awaitEvents(1));
    // Events keep arriving while the stop runs.
    std::atomic<bool> raising{true};
    std::thread raiser([this, &raising] {
        auto control = sim_.control();
        for (uint32_t i = 100; raising && i < 2000; ++i) {
            control->command("event raise " + std::to_string(i) + " 0");
        }
    });
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
    EXPECT_EQ(slow.activeCalls(), 0) << "a handler call outlived the stop";
    const size_t atStop = slow.events().size();
    raising = false;
    raiser.join();

    // The events still coming reach a new registration, never the stopped one.
    raise(7, 9);
    ASSERT_EQ(registerRecorder(recorder_), 1);
    raise(8, 10);
    ASSERT_TRUE(recorder_.awaitEvents(1));
    EXPECT_EQ(slow.events().size(), atStop);
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
}

// A handler that stops the listener from within its call: the stop cannot wait for the listener
// it runs on, and the listener ends once the call returns.
std::atomic<int32_t> stopFromHandlerResult{-1};
void stopFromHandler(uint32_t, uint32_t, uintptr_t userData) {
    stopFromHandlerResult = KBIO_SetErrorEventHandler(nullptr, 0);
    Recorder::handle(0, 0, userData);
}

TEST_F(KbioErrorEvents, HandlerMayStopItsOwnListener) {
    ASSERT_EQ(KBIO_SetErrorEventHandler(stopFromHandler, recorder_.userData()), 1);
    raise(1, 1);
    raise(2, 2);
    ASSERT_TRUE(recorder_.awaitEvents(1));
    EXPECT_EQ(stopFromHandlerResult.load(), 1);
    Recorder next;
    ASSERT_TRUE(registersSoon(next));
    EXPECT_EQ(recorder_.events().size(), 1u) << "the stopped listener handled a second event";
    ASSERT_TRUE(next.awaitEvents(1));
    EXPECT_EQ(next.events().front(), (Event{2, 2, next.userData()}));
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
}

TEST_F(KbioErrorEvents, RefusedCancelLeavesTheListenerRunning) {
    ASSERT_EQ(registerRecorder(recorder_), 1);
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_CANCEL_ERROR_EVENT, "once"));
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 0);
    raise(3, 4);
    ASSERT_TRUE(recorder_.awaitEvents(1));
    EXPECT_EQ(recorder_.events().front(), (Event{3, 4, recorder_.userData()}));
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
}

TEST_F(KbioErrorEvents, DriverThatRefusesEveryWait) {
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_WAIT_ERROR_EVENT, "always"));
    // The listener starts, ends at once on the refusal and unregisters, so a new registration in
    // this process or another is accepted once its refusal arrived.
    ASSERT_EQ(registerRecorder(recorder_), 1);
    EXPECT_TRUE(registersSoon(recorder_));
    EXPECT_TRUE(registersSoon(recorder_));
    // Stopping ends the last listener unless its refusal already did (the stop then finds none).
    const int32_t stopped = KBIO_SetErrorEventHandler(nullptr, 0);
    EXPECT_TRUE(stopped == 0 || stopped == 1) << stopped;
    EXPECT_TRUE(helperRegisters(1));
    EXPECT_GE(countCode(takeLog(), IOCTL_KBIO_WAIT_ERROR_EVENT), 4u);

    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_WAIT_ERROR_EVENT, "off"));
    ASSERT_TRUE(registersSoon(recorder_));
    raise(5, 6);
    ASSERT_TRUE(recorder_.awaitEvents(1));
    EXPECT_EQ(recorder_.events().front(), (Event{5, 6, recorder_.userData()}));
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
}

TEST_F(KbioErrorEvents, OwnerThatDiedWithoutStoppingIsTakenOver) {
    RunningProgram listener(KBIO_ERROR_EVENT_HELPER_PATH, {"listen"});
    ASSERT_FALSE(listener.readUntil("listening").empty());
    EXPECT_EQ(registerRecorder(recorder_), 0);
    listener.stop();  // killed: its library never stops the listener
    ASSERT_EQ(registerRecorder(recorder_), 1);
    raise(7, 9);
    ASSERT_TRUE(recorder_.awaitEvents(1));
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
}

TEST(KbioErrorEventsWithoutDriver, RegistrationFails) {
    sentrim::testing::BoardsimProcess root;  // a root whose driver is not running
    KBIO_IoReadByte(0x80);                   // spends a channel an earlier test may have left
    Recorder recorder;
    EXPECT_EQ(KBIO_SetErrorEventHandler(Recorder::handle, recorder.userData()), 0);
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 0);
}

}  // namespace
