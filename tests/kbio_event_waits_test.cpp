// The library's waits for events against a board that stops answering for longer than a
// request's deadline: a request that misses it closes the channel that the error-event listener
// and the power-button watcher wait on, and both go on over a channel opened anew, delivering
// what comes after and counting the gap.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kbio_api.h"
#include "power_board_fixture.h"

namespace {

using namespace std::chrono_literals;

// What the error-event handler and the power-button callback received.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> errorWords;  // word 1 of each event
    std::vector<int32_t> buttonEvents;
};

Received& received() {
    static Received instance;
    return instance;
}

void onErrorEvent(uint32_t, uint32_t word1, uintptr_t) {
    Received& r = received();
    std::lock_guard lock(r.mutex);
    r.errorWords.push_back(word1);
    r.changed.notify_all();
}

int32_t onButton(int32_t event) {
    Received& r = received();
    std::lock_guard lock(r.mutex);
    r.buttonEvents.push_back(event);
    r.changed.notify_all();
    return KBIO_POWER_BUTTON_KEEP_WATCHING;
}

class KbioEventWaits : public sentrim::testing::PowerBoard {
  protected:
    void SetUp() override {
        PowerBoard::SetUp();
        ASSERT_EQ(::setenv("SENTRIM_KBIO_POWER_BUTTON_START_MS", "50", 1), 0);
        // Read when the channel opens: this test's first request opens it.
        ASSERT_EQ(::setenv("SENTRIM_KBIO_REQUEST_TIMEOUT_MS", "200", 1), 0);
    }

    void TearDown() override {
        ::kill(sim_.pid(), SIGCONT);
        KBIONotifyPowerOffButton(nullptr);
        KBIO_SetErrorEventHandler(nullptr, 0);
        ::unsetenv("SENTRIM_KBIO_REQUEST_TIMEOUT_MS");
        ::unsetenv("SENTRIM_KBIO_POWER_BUTTON_START_MS");
    }

    // Waits (bounded) until the driver holds one wait for the button and one for an error event.
    bool bothWaitsPending() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (power("button-waits") == "1" && shown("event show", "waiting") == "1") {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Stops the simulator and waits (bounded) until the kernel has stopped it.
    bool pauseBoard() {
        if (::kill(sim_.pid(), SIGSTOP) != 0) {
            return false;
        }
        const std::string stat = "/proc/" + std::to_string(sim_.pid()) + "/stat";
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(stat);
            std::string line;
            std::getline(in, line);
            // "pid (name) STATE ...": the state follows the name's closing parenthesis.
            const size_t name = line.rfind(')');
            if (name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'T') {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    static std::vector<uint32_t> gaps() {
        uint32_t counts[2] = {};
        EXPECT_EQ(KBIO_GetDeliveryGaps(counts), 1);
        return {counts[KBIO_GAPS_ERROR_EVENTS], counts[KBIO_GAPS_POWER_BUTTON]};
    }
};

TEST_F(KbioEventWaits, AListenerAndAWatcherOutliveABoardPausedPastARequestsDeadline) {
    ASSERT_EQ(KBIO_SetErrorEventHandler(onErrorEvent, 0), 1);
    ASSERT_EQ(KBIONotifyPowerOffButton(onButton), 0);
    ASSERT_TRUE(bothWaitsPending());
    EXPECT_EQ(gaps(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(KBIO_GetDeliveryGaps(nullptr), 0);

    // Half a second without the board: a version request misses its 200 ms deadline and closes
    // the channel under both waits.
    const auto paused = std::chrono::steady_clock::now();
    ASSERT_TRUE(pauseBoard());
    uint32_t version[2] = {};
    const int32_t missed = KBIO_GetVersion(version);
    const int error = errno;
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(error, ETIMEDOUT);
    std::this_thread::sleep_until(paused + 500ms);
    ASSERT_EQ(::kill(sim_.pid(), SIGCONT), 0);

    // Both wait again on the new channel, and what comes after is delivered.
    ASSERT_TRUE(bothWaitsPending());
    command("event raise 5 77");
    command("power-button");
    Received& r = received();
    {
        std::unique_lock lock(r.mutex);
        r.changed.wait_for(lock, 10s,
                           [&] { return !r.errorWords.empty() && !r.buttonEvents.empty(); });
        EXPECT_EQ(r.errorWords, std::vector<uint32_t>{77});
        EXPECT_EQ(r.buttonEvents, std::vector<int32_t>{KBIO_POWER_BUTTON_PRESSED});
    }
    // The caller learns of the gap from the counts.
    EXPECT_EQ(gaps(), (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(KBIO_GetVersion(version), 1);

    // And both stop as usual.
    EXPECT_EQ(KBIO_SetErrorEventHandler(nullptr, 0), 1);
    EXPECT_EQ(KBIONotifyPowerOffButton(nullptr), 0);
    EXPECT_EQ(power("button-waits"), "0");
    EXPECT_EQ(shown("event show", "waiting"), "0");
    std::lock_guard lock(r.mutex);
    EXPECT_EQ(r.buttonEvents,
              (std::vector<int32_t>{KBIO_POWER_BUTTON_PRESSED, KBIO_POWER_BUTTON_STOPPED}));
}

}  // namespace
