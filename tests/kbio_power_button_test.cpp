// KBIONotifyPowerOffButton against a real simulator: the watch's start and its refusals, the
// callback's answers, the stop on a second connection with the cancel answered, failed or
// refused, and the stop when the library is unloaded (a process that exits).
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

namespace {

using namespace std::chrono_literals;
using sentrim::testing::PowerBoard;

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
