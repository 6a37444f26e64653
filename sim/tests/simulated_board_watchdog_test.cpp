// The DUZI1 watchdog served by an in-process simulator whose source clock stands still: a client
// hands over an eventfd with the notification request and sees it signalled when `clock step`
// or `watchdog fire` ends stage one; stage two resets the board; the device can be taken away;
// the firmware starts the watchdog when the board comes up if its parameter record asks for it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board_root.h"
#include "sentrim/dogkit/duzi_requests.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/device_connection.h"
#include "simulated_board.h"
#include "temporary_directory.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace duzi = sentrim::duzi;
namespace {

namespace platform = sentrim::platform;

class SimulatedBoardWatchdog : public ::testing::Test {
  protected:
    void SetUp() override {
        SimulatedBoardOptions options = optionsForRoot<SimulatedBoardOptions>(directory_.path());
        options.clock = standingStill;
        simulator_ = std::make_unique<SimulatedBoard>(options);
        std::string error;
        ASSERT_TRUE(simulator_->start(error)) << error;
        device_ = platform::DeviceConnection::open(devicePath());
        ASSERT_TRUE(device_);
        event_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(event_, 0);
    }
    void TearDown() override {
        device_.reset();
        simulator_.reset();
        if (event_ >= 0) {
            ::close(event_);
        }
    }

    std::string devicePath() const { return directory_.path() + "/dev/DUZI1"; }

    // Sends a request and returns its status (0 on success) and its answer.
    platform::ControlResult send(uint32_t code, const std::vector<uint8_t>& input,
                                 std::vector<uint8_t>& output, int descriptor = -1) {
        return device_->control(code, input, output, descriptor);
    }
    bool sendOk(uint32_t code, const std::vector<uint8_t>& input = {}, int descriptor = -1) {
        std::vector<uint8_t> none;
        return send(code, input, none, descriptor).ok;
    }
    uint32_t readWord(uint32_t code, uint32_t argument) {
        std::vector<uint8_t> input(4), output(4);
        platform::storeLe32(input.data(), argument);
        EXPECT_TRUE(send(code, input, output).ok);
        return platform::loadLe32(output.data());
    }
    // The notification count since the last call (0 when the event is clear).
    uint64_t takeNotifications() {
        uint64_t count = 0;
        return ::read(event_, &count, sizeof count) == sizeof count ? count : 0;
    }
    std::string shown(const std::string& name) {
        for (const std::string& line : simulator_->control("watchdog show")) {
            if (line.rfind(name + " ", 0) == 0) {
                return line.substr(name.size() + 1);
            }
        }
        return "(missing)";
    }
    std::vector<uint8_t> preloads(uint32_t preload1, uint32_t preload2) {
        std::vector<uint8_t> block(duzi::kRequestBlockSize, 0);
        platform::storeLe32(block.data() + duzi::kPreload1Offset, preload1);
        platform::storeLe32(block.data() + duzi::kPreload2Offset, preload2);
        return block;
    }

    sentrim::testing::TemporaryDirectory directory_{"boardsim-watchdog-test"};
    std::unique_ptr<SimulatedBoard> simulator_;
    std::shared_ptr<platform::DeviceConnection> device_;
    int event_ = -1;
};

TEST_F(SimulatedBoardWatchdog, ThePassedEventfdIsSignalledWhenStageOneEnds) {
    const std::vector<uint8_t> block(duzi::kRequestBlockSize, 0);
    EXPECT_FALSE(sendOk(duzi::kSetNotificationEvent, block));  // no descriptor passed
    ASSERT_TRUE(sendOk(duzi::kSetNotificationEvent, block, event_));
    EXPECT_EQ(shown("notification"), "set");
    ASSERT_TRUE(sendOk(duzi::kSetPreloadValues, preloads(500, 300)));
    ASSERT_TRUE(sendOk(duzi::kEnable));

    ASSERT_EQ(simulator_->control("clock step 499"), std::vector<std::string>{"ok"});
    EXPECT_EQ(takeNotifications(), 0u);
    EXPECT_EQ(readWord(duzi::kReadDownCount, 0), 1u);
    ASSERT_EQ(simulator_->control("clock step 1"), std::vector<std::string>{"ok"});
    EXPECT_EQ(takeNotifications(), 1u);
    EXPECT_EQ(shown("stage"), "two");
    EXPECT_EQ(simulator_->control("watchdog fire").back(), "error: stage one is not running");

    // A ping holds stage two off; firing ends stage one at once.
    ASSERT_TRUE(sendOk(duzi::kPing, block));
    EXPECT_EQ(shown("stage"), "one");
    EXPECT_EQ(shown("down-count"), "500");
    ASSERT_EQ(simulator_->control("watchdog fire"), std::vector<std::string>{"ok"});
    EXPECT_EQ(takeNotifications(), 1u);
    EXPECT_EQ(readWord(duzi::kCheckStage1TimeOut, 1), 1u);

    // Stage two ends: the board resets, the time-out status stays until it is cleared.
    ASSERT_EQ(simulator_->control("clock step 300"), std::vector<std::string>{"ok"});
    EXPECT_EQ(shown("resets"), "1");
    EXPECT_EQ(shown("stage"), "stopped");
    EXPECT_EQ(shown("notified"), "2");
    EXPECT_EQ(readWord(duzi::kCheckTimeOutStatus, 0), 1u);
    EXPECT_EQ(readWord(duzi::kReadPreloadValue, 1), 0xFFFFFu);  // power-up preloads
    EXPECT_EQ(takeNotifications(), 0u);

    // The request log holds what the client sent, descriptor request included.
    const std::vector<std::string> log = simulator_->control("log");
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find(" DUZI1 0x223434 52 ") != std::string::npos;
    }));
}

TEST_F(SimulatedBoardWatchdog, TheDeviceCanBeTakenAwayAndBroughtBack) {
    ASSERT_EQ(simulator_->control("watchdog absent"), std::vector<std::string>{"ok"});
    EXPECT_FALSE(platform::DeviceConnection::open(devicePath()));
    ASSERT_EQ(simulator_->control("watchdog present"), std::vector<std::string>{"ok"});
    const auto again = platform::DeviceConnection::open(devicePath());
    ASSERT_TRUE(again);
    std::vector<uint8_t> input(80, 0), version(80);
    EXPECT_TRUE(again->control(duzi::kGetDriverVersion, input, version).ok);
    EXPECT_EQ(platform::loadLe32(version.data()), 0x00010000u);
    EXPECT_EQ(simulator_->control("watchdog sideways").back().rfind("error: usage", 0), 0u);
}

// The record's watchdog words take effect when the board comes up (here: switched on again),
// not when they are written.
TEST_F(SimulatedBoardWatchdog, TheFirmwareStartsTheWatchdogWhenTheBoardComesUp) {
    struct Case {
        const char* mode;
        const char* time;
        const char* stage;   // after the board came up
        const char* notice;  // the start of the line the power-on adds; empty: none
        uint32_t preload1;   // when started
    };
    const Case cases[] = {
        {"0", "10", "stopped", "", 0},
        {"2", "10", "stopped", "", 0},
        {"1", "2", "stopped", "the firmware watchdog is not started: its time, 2 s, is below", 0},
        {"1", "2098", "stopped", "the firmware watchdog is not started: its time, 2098 s, is above",
         0},
        {"1", "3", "one", "the firmware started the watchdog: the board is reset in 3 s", 1500},
        {"1", "2097", "one", "the firmware started the watchdog: the board is reset in 2097 s",
         1048500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + ", time " + c.time);
        ASSERT_EQ(
            simulator_->control(std::string("firmware parameters set watchdog-mode ") + c.mode),
            std::vector<std::string>{"ok"});
        ASSERT_EQ(
            simulator_->control(std::string("firmware parameters set watchdog-time ") + c.time),
            std::vector<std::string>{"ok"});
        EXPECT_EQ(shown("stage"), "stopped");  // writing the record starts nothing
        ASSERT_EQ(simulator_->control("power off"), std::vector<std::string>{"ok"});
        const std::vector<std::string> on = simulator_->control("power on");
        ASSERT_EQ(on.back(), "ok");
        if (*c.notice == '\0') {
            EXPECT_EQ(on.size(), 1u);
        } else {
            ASSERT_EQ(on.size(), 2u);
            EXPECT_EQ(on.front().rfind(c.notice, 0), 0u) << on.front();
        }
        EXPECT_EQ(shown("stage"), c.stage);
        if (c.preload1 != 0) {
            EXPECT_EQ(readWord(duzi::kReadPreloadValue, 1), c.preload1);
        }
        ASSERT_TRUE(sendOk(duzi::kDisable));
    }
}

// Nobody takes the started watchdog over: the board is reset at the record's time, and a ping
// through DUZI1 holds the reset off as for a watchdog a client started.
TEST_F(SimulatedBoardWatchdog, AFirmwareStartedWatchdogResetsTheBoardUnlessPinged) {
    ASSERT_EQ(simulator_->control("firmware parameters set watchdog-time 10").back(), "ok");
    ASSERT_EQ(simulator_->control("firmware parameters set watchdog-mode 1").back(), "ok");
    ASSERT_EQ(simulator_->control("power off").back(), "ok");
    ASSERT_EQ(simulator_->control("power on").back(), "ok");
    ASSERT_EQ(simulator_->control("clock step 9000").back(), "ok");
    ASSERT_TRUE(sendOk(duzi::kPing, std::vector<uint8_t>(duzi::kRequestBlockSize, 0)));
    ASSERT_EQ(simulator_->control("clock step 9999").back(), "ok");
    EXPECT_EQ(shown("resets"), "0");
    ASSERT_EQ(simulator_->control("clock step 1").back(), "ok");
    EXPECT_EQ(shown("resets"), "1");
    EXPECT_EQ(shown("stage"), "stopped");
}

// On the host's clock nobody moves the board on: its loop wakes by itself when a stage is due.
TEST(SimulatedBoardOnTheHostClock, WatchdogStagesRunOutWithoutBeingTicked) {
    sentrim::testing::TemporaryDirectory root("boardsim-watchdog-clock");
    SimulatedBoard simulator(optionsForRoot<SimulatedBoardOptions>(root.path()));
    std::string error;
    ASSERT_TRUE(simulator.start(error)) << error;
    const auto device = platform::DeviceConnection::open(root.path() + "/dev/DUZI1");
    ASSERT_TRUE(device);
    const int event = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(event, 0);
    std::vector<uint8_t> block(duzi::kRequestBlockSize, 0), none;
    ASSERT_TRUE(device->control(duzi::kSetNotificationEvent, block, none, event).ok);
    platform::storeLe32(block.data() + duzi::kPreload1Offset, 20);
    platform::storeLe32(block.data() + duzi::kPreload2Offset, 0xFFFFF);
    ASSERT_TRUE(device->control(duzi::kSetPreloadValues, block, none).ok);
    ASSERT_TRUE(device->control(duzi::kEnable, {}, none).ok);
    // Stage one ends 20 ms on; the wait is bounded well past it.
    pollfd ready{event, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "no notification within 5 s";
    uint64_t count = 0;
    EXPECT_EQ(::read(event, &count, sizeof count), static_cast<ssize_t>(sizeof count));
    EXPECT_EQ(count, 1u);
    ::close(event);
}

}  // namespace
}  // namespace sentrim::sim
