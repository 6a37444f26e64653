// libdogkit.so against DUZI1 served as sentrim-hwd serves it (no control channel, the board's own
// DuziDevice with the machine's watchdog behind it), the device being the fake one: the
// library's calls arrive at the device as arming, keep-alive, refusal and magic close.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "board_server.h"
#include "dogkit_api.h"
#include "duzi_device.h"
#include "fake_watchdog_device.h"
#include "machine_watchdog.h"
#include "parameter_record.h"
#include "refusing_sensors.h"
#include "sentrim/platform/byte_order.h"
#include "temporary_directory.h"

namespace sentrim::hostd {
namespace {

using Calls = std::vector<std::string>;

class MachineWatchdogLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SENTRIM_ROOT", root_.path().c_str(), 1);
        for (const char* folder : {"dev", "run"}) {
            ASSERT_EQ(::mkdir(root_.file(folder).c_str(), 0700), 0) << folder;
        }
        WatchdogClassEntry entry;
        entry.name = "watchdog0";
        entry.device = FakeWatchdogDevice::kNumber;
        entry.minTimeout = 1;
        entry.maxTimeout = 600;
        backing_.emplace(device_, "/dev/watchdog0", entry, "/nonexistent",
                         [](const std::string&) {});
        startBoard();
    }
    void startBoard() {
        board_.reset();
        sentrim::board::BoardServerOptions options;
        options.root = root_.path();
        options.stateFile = root_.file("board.state");
        options.sources.sensors = &sensors_;
        options.sources.firmware = sentrim::board::FreshFirmware::kMachine;
        options.controlChannel = false;
        options.watchdog = false;
        options.notice = [this](const std::string& notice) { notices_.push_back(notice); };
        board_.emplace(std::move(options));
        board_->addDevice(std::make_unique<sentrim::board::DuziDevice>(&*backing_));
        std::string error;
        ASSERT_TRUE(board_->start(error)) << error;
    }
    void TearDown() override {
        board_.reset();
        ::unsetenv("SENTRIM_ROOT");
    }

    // The device's calls since the last look, read on the board's thread.
    Calls newCalls() {
        Calls calls;
        board_->withState([&](sentrim::board::BoardServerState&) {
            calls.assign(device_.calls.begin() + static_cast<long>(seen_), device_.calls.end());
            seen_ = device_.calls.size();
        });
        return calls;
    }

    sentrim::testing::TemporaryDirectory root_{"sentrim-hwd-wd"};
    sentrim::board::RefusingSensors sensors_;
    FakeWatchdogDevice device_;
    std::optional<MachineWatchdog> backing_;
    std::optional<sentrim::board::BoardServer> board_;
    size_t seen_ = 0;
    std::vector<std::string> notices_;
};

TEST_F(MachineWatchdogLibrary, DrivesTheMachinesWatchdogDevice) {
    WdtControl control{};
    void* handle = WdtInitLibrary(&control);
    ASSERT_NE(handle, nullptr) << std::strerror(errno);
    EXPECT_TRUE(newCalls().empty());  // initialising opens nothing

    // The library's default preloads, 0xFFFFF ticks of 1 ms and 200, are more than this device
    // takes: the enable is refused like a value out of range.
    errno = 0;
    EXPECT_EQ(WdtEnable(handle, 1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(newCalls().empty());

    control.preload1 = 5000;
    control.preload2 = 3000;
    ASSERT_EQ(WdtSetPreloadValues(handle, control), 1);
    ASSERT_EQ(WdtEnable(handle, 1), 1);
    EXPECT_EQ(newCalls(), (Calls{"open /dev/watchdog0", "fstat", "GETSUPPORT", "SETTIMEOUT 9"}));
    ASSERT_EQ(WdtPing(handle), 1);
    EXPECT_EQ(newCalls(), Calls{"KEEPALIVE"});

    control.preload1 = 0xFFFFF;
    control.preload2 = 0xFFFFF;
    errno = 0;
    EXPECT_EQ(WdtSetPreloadValues(handle, control), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(WdtReadPreloadValue(handle, 1), 5000u);
    EXPECT_TRUE(newCalls().empty());

    ASSERT_EQ(WdtEnable(handle, 0), 1);
    EXPECT_EQ(newCalls(), (Calls{"write V", "close"}));
    EXPECT_FALSE(device_.running);
}

// The parameter record's watchdog words, set as SNTSetWatchdogTimer sets them, take effect when
// the daemon starts: the firmware starts the watchdog and the device is armed for the record's
// time (with the daemon's second); the library's pings keep it alive and its disable disarms it.
// A time the device cannot take leaves it alone and is told.
TEST_F(MachineWatchdogLibrary, TheFirmwareArmsTheDeviceWhenTheDaemonStarts) {
    const auto setRecord = [&](uint32_t mode, uint32_t seconds) {
        namespace offsets = sentrim::board::parameter_offsets;
        board_->withState([&](sentrim::board::BoardServerState& state) {
            sentrim::board::ParameterRecord& record = state.board.firmware.parameters;
            sentrim::platform::storeLe32(record.data() + offsets::kWatchdogMode, mode);
            sentrim::platform::storeLe32(record.data() + offsets::kWatchdogTime, seconds);
            sentrim::platform::storeLe32(record.data() + offsets::kChecksum,
                                         sentrim::board::parameterChecksum(record));
        });
    };
    setRecord(1, 20);
    EXPECT_TRUE(newCalls().empty());  // writing the record arms nothing
    startBoard();
    EXPECT_EQ(newCalls(), (Calls{"open /dev/watchdog0", "fstat", "GETSUPPORT", "SETTIMEOUT 21"}));
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_.front().rfind("the firmware started the watchdog", 0), 0u)
        << notices_.front();

    WdtControl control{};
    void* handle = WdtInitLibrary(&control);
    ASSERT_NE(handle, nullptr) << std::strerror(errno);
    ASSERT_EQ(WdtPing(handle), 1);
    EXPECT_EQ(newCalls(), Calls{"KEEPALIVE"});
    ASSERT_EQ(WdtEnable(handle, 0), 1);
    EXPECT_EQ(newCalls(), (Calls{"write V", "close"}));

    // Longer than the device's largest time-out (600 s).
    setRecord(1, 1000);
    notices_.clear();
    seen_ = device_.calls.size();
    startBoard();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_NE(notices_.front().find("cannot be kept by the watchdog device"), std::string::npos)
        << notices_.front();
    EXPECT_TRUE(newCalls().empty());
    EXPECT_FALSE(device_.running);
}

}  // namespace
}  // namespace sentrim::hostd
