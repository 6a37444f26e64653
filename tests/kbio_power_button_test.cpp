// KBIONotifyPowerOffButton against a real simulator: the watch's start and its refusals, the
// callback's answers, the stop on a second connection with the cancel answered, failed or
// refused, a stop while the callback runs, another process's stop, and the stop when the
// library is unloaded (a process that exits).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kbio_api.h"
#include "power_board_fixture.h"
#include "program_run.h"

namespace {

using namespace std::chrono_literals;
using sentrim::testing::PowerBoard;
using sentrim::testing::runCommand;

// What the callbacks received, and what the first one answers.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int32_t> first;
    std::vector<int32_t> second;
    int32_t answer = KBIO_POWER_BUTTON_KEEP_WATCHING;
};

Events& events() {
    static Events instance;
    return instance;
}

int32_t firstCallback(int32_t event) {
    Events& e = events();
    std::lock_guard lock(e.mutex);
    e.first.push_back(event);
    e.changed.notify_all();
    return e.answer;
}

int32_t secondCallback(int32_t event) {
    Events& e = events();
    std::lock_guard lock(e.mutex);
    e.second.push_back(event);
    e.changed.notify_all();
    return KBIO_POWER_BUTTON_KEEP_WATCHING;
}

class KbioPowerButton : public PowerBoard {
  protected:
    void SetUp() override {
        PowerBoard::SetUp();
        // The start's wait for a failed first wait, shortened from 5 s.
        ASSERT_EQ(::setenv("SENTRIM_KBIO_POWER_BUTTON_START_MS", "50", 1), 0);
    }

    void TearDown() override {
        // Leaves the process without a watch whatever a test did.
        KBIONotifyPowerOffButton(nullptr);
        ::unsetenv("SENTRIM_KBIO_POWER_BUTTON_START_MS");
    }

    // Waits (bounded) until `count` waits are pending in the driver.
    bool waitsPending(size_t count) {
        const std::string expected = std::to_string(count);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (power("button-waits") == expected) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Waits (bounded) until the first callback received `count` events; returns them.
    std::vector<int32_t> firstEvents(size_t count) {
        Events& e = events();
        std::unique_lock lock(e.mutex);
        e.changed.wait_for(lock, 10s, [&] { return e.first.size() >= count; });
        return e.first;
    }

    void press() { command("power-button"); }

    // Starts a watch with `callback` once the one that just ended has let go of its callback
    // (its watcher clears it as it ends, a moment after the event that ended it).
    static int32_t restart(PowerButtonCallback callback) {
        int32_t result = KBIO_NOTIFY_BUSY;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (result == KBIO_NOTIFY_BUSY && std::chrono::steady_clock::now() < deadline) {
            result = KBIONotifyPowerOffButton(callback);
        }
        return result;
    }
};

TEST_F(KbioPowerButton, APressCallsTheCallbackWhichKeepsWatchingOn1) {
    ASSERT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
    for (size_t presses = 1; presses <= 2; ++presses) {
        ASSERT_TRUE(waitsPending(1));
        press();
        EXPECT_EQ(firstEvents(presses), std::vector<int32_t>(presses, KBIO_POWER_BUTTON_PRESSED));
    }
    EXPECT_TRUE(waitsPending(1));
}

TEST_F(KbioPowerButton, StartingTwiceReturns32AndTheFirstCallbackStays) {
    ASSERT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
    EXPECT_EQ(KBIONotifyPowerOffButton(secondCallback), 32);
    ASSERT_TRUE(waitsPending(1));
    press();
    EXPECT_EQ(firstEvents(1), std::vector<int32_t>{KBIO_POWER_BUTTON_PRESSED});
    std::lock_guard lock(events().mutex);
    EXPECT_TRUE(events().second.empty());
}

TEST_F(KbioPowerButton, ACallbackThatReturns0EndsTheWatchAndANewStartIsAccepted) {
    events().answer = 0;
    ASSERT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
    ASSERT_TRUE(waitsPending(1));
    press();
    EXPECT_EQ(firstEvents(1), std::vector<int32_t>{KBIO_POWER_BUTTON_PRESSED});
    EXPECT_TRUE(waitsPending(0));
    EXPECT_EQ(restart(secondCallback), 0);
    EXPECT_TRUE(waitsPending(1));
}

TEST_F(KbioPowerButton, StopSendsTheCancelOnASecondConnectionAndTheCallbackGets2Once) {
    ASSERT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
    ASSERT_TRUE(waitsPending(1));
    const auto before = control_->driverConnections();
    takeLog();
    EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 0);
    EXPECT_EQ(control_->driverConnections(), before.value_or(0) + 1);
    EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_CANCEL_POWER_BUTTON), 1u);
    // The stop waited for the watcher: the event is there already, and only once.
    {
        std::lock_guard lock(events().mutex);
        EXPECT_EQ(events().first, std::vector<int32_t>{KBIO_POWER_BUTTON_STOPPED});
    }
    EXPECT_EQ(power("button-waits"), "0");
    EXPECT_EQ(restart(secondCallback), 0);
}

TEST_F(KbioPowerButton, AStopWhoseWaitTheDriverFailsCallsNothing) {
    command("power-button cancel fail");
    ASSERT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
    ASSERT_TRUE(waitsPending(1));
    EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 0);
    {
        std::lock_guard lock(events().mutex);
        EXPECT_TRUE(events().first.empty());
    }
    EXPECT_EQ(restart(secondCallback), 0);
}

TEST_F(KbioPowerButton, ARefusedCancelGives0WithoutAWatchAnd32WithOne) {
    const std::string refuseCancel =
        "refuse " + std::to_string(IOCTL_KBIO_CANCEL_POWER_BUTTON) + " once";
    command(refuseCancel);
    EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 0);
    EXPECT_EQ(power("button-waits"), "0");

    ASSERT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
    ASSERT_TRUE(waitsPending(1));
    command(refuseCancel);
    EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 32);
    // The watch goes on, and a press still reports 0, not the stop.
    press();
    EXPECT_EQ(firstEvents(1), std::vector<int32_t>{KBIO_POWER_BUTTON_PRESSED});
}

TEST_F(KbioPowerButton, AFailedFirstWaitEndsTheWatchSilently) {
    command("refuse " + std::to_string(IOCTL_KBIO_WAIT_POWER_BUTTON) + " once");
    ASSERT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
    EXPECT_EQ(restart(secondCallback), 0);
    ASSERT_TRUE(waitsPending(1));
    std::lock_guard lock(events().mutex);
    EXPECT_TRUE(events().first.empty());
}

// A stop that comes while the callback runs, from another thread or from the callback itself,
// ends the watch once the callback returns: the callback hears the stop, no wait is left in the
// driver, and a new start is accepted.
struct CallbackStop {
    std::mutex mutex;
    std::condition_variable changed;
    bool fromCallback = false;
    bool inCallback = false;
    bool released = false;
    std::vector<int32_t> events;
};

CallbackStop& callbackStop() {
    static CallbackStop instance;
    return instance;
}

int32_t stoppingCallback(int32_t event) {
    CallbackStop& c = callbackStop();
    std::unique_lock lock(c.mutex);
    c.events.push_back(event);
    if (event == KBIO_POWER_BUTTON_PRESSED) {
        c.inCallback = true;
        c.changed.notify_all();
        if (c.fromCallback) {
            lock.unlock();
            const int32_t stopped = KBIONotifyPowerOffButton(nullptr);
            lock.lock();
            c.events.push_back(100 + stopped);  // the stop's own result, marked
        } else {
            c.changed.wait_for(lock, 10s, [&] { return c.released; });
        }
    }
    c.changed.notify_all();
    return KBIO_POWER_BUTTON_KEEP_WATCHING;
}

TEST_F(KbioPowerButton, AStopWhileTheCallbackRunsEndsTheWatchWhenItReturns) {
    for (const bool fromCallback : {true, false}) {
        SCOPED_TRACE(fromCallback ? "stopped by the callback" : "stopped by another thread");
        CallbackStop& c = callbackStop();
        {
            std::lock_guard lock(c.mutex);
            c.fromCallback = fromCallback;
            c.inCallback = false;
            c.released = false;
            c.events.clear();
        }
        ASSERT_EQ(restart(stoppingCallback), 0);
        ASSERT_TRUE(waitsPending(1));
        press();
        {
            std::unique_lock lock(c.mutex);
            ASSERT_TRUE(c.changed.wait_for(lock, 10s, [&] { return c.inCallback; }));
        }
        std::vector<int32_t> expected = {KBIO_POWER_BUTTON_PRESSED};
        if (fromCallback) {
            expected.push_back(100 + KBIO_NOTIFY_DONE);
        } else {
            takeLog();
            std::thread release([&] {
                // Once the stop's cancel has reached the driver, the callback returns.
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (countCode(takeLog(), IOCTL_KBIO_CANCEL_POWER_BUTTON) == 0 &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(2ms);
                }
                std::lock_guard lock(c.mutex);
                c.released = true;
                c.changed.notify_all();
            });
            EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 0);
            release.join();
        }
        expected.push_back(KBIO_POWER_BUTTON_STOPPED);
        {
            std::unique_lock lock(c.mutex);
            c.changed.wait_for(lock, 10s, [&] { return c.events.size() >= expected.size(); });
            EXPECT_EQ(c.events, expected);
        }
        EXPECT_TRUE(waitsPending(0));
        EXPECT_EQ(restart(secondCallback), 0);
        EXPECT_TRUE(waitsPending(1));
        EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 0);
        EXPECT_TRUE(waitsPending(0));
    }
}

// Another process's stop cancels every wait in the driver, this process's too: whether the
// driver answers the cancelled waits or fails them, this watch waits again without a call, and
// the next press is reported once.
TEST_F(KbioPowerButton, AnotherProcesssStopIsNeitherAPressNorTheEndOfThisWatch) {
    for (const char* answer : {"answer", "fail"}) {
        SCOPED_TRACE(answer);
        command(std::string("power-button cancel ") + answer);
        {
            std::lock_guard lock(events().mutex);
            events().first.clear();
        }
        ASSERT_EQ(restart(firstCallback), 0);
        ASSERT_TRUE(waitsPending(1));
        const auto other = runCommand(KBIO_POWER_BUTTON_HELPER_PATH, "watch-then-stop");
        ASSERT_EQ(other.status, 0) << other.output;
        // The other process's own watch hears its stop, as the driver answers the cancel.
        EXPECT_EQ(other.output, std::string(answer) == "answer" ? "2" : "");
        EXPECT_TRUE(waitsPending(1)) << "this watch waits again";
        press();
        EXPECT_EQ(firstEvents(1), std::vector<int32_t>{KBIO_POWER_BUTTON_PRESSED});
        ASSERT_TRUE(waitsPending(1));
        {
            std::lock_guard lock(events().mutex);
            EXPECT_EQ(events().first, std::vector<int32_t>{KBIO_POWER_BUTTON_PRESSED});
        }
        EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 0);
        EXPECT_TRUE(waitsPending(0));
    }
}

TEST_F(KbioPowerButton, WithoutTheDriverStartAndStopReturn2) {
    command("driver absent");
    EXPECT_EQ(KBIONotifyPowerOffButton(firstCallback), 2);
    EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 2);
    command("driver present");
    EXPECT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
}

TEST_F(KbioPowerButton, SwitchingTheBoardOffFailsTheWaitAndEndsTheWatch) {
    ASSERT_EQ(KBIONotifyPowerOffButton(firstCallback), 0);
    ASSERT_TRUE(waitsPending(1));
    command("power off");
    command("power on");
    EXPECT_EQ(restart(secondCallback), 0);
    std::lock_guard lock(events().mutex);
    EXPECT_TRUE(events().first.empty());
}

// A process that exits with a watch running stops it as it unloads the library: its callback
// receives the stop event before the process is gone.
TEST_F(KbioPowerButton, TheUnloadStopsARunningWatch) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        static int report = pipeEnds[1];
        const auto callback = [](int32_t event) -> int32_t {
            const char byte = static_cast<char>('0' + event);
            [[maybe_unused]] const ssize_t written = ::write(report, &byte, 1);
            return KBIO_POWER_BUTTON_KEEP_WATCHING;
        };
        if (KBIONotifyPowerOffButton(callback) != 0 || !waitsPending(1)) {
            ::_exit(2);
        }
        std::exit(0);  // runs the library's unload
    }
    ::close(pipeEnds[1]);
    // Until the child's end closes, at most 20 s.
    std::string reported;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    char byte = 0;
    while (::poll(&readable, 1, 20'000) == 1 && ::read(pipeEnds[0], &byte, 1) == 1) {
        reported += byte;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reported, "2");
    EXPECT_EQ(power("button-waits"), "0");
}

}  // namespace
