// The machine's watchdog backing against the kernel's software watchdog, the one real device a
// test may open: only where softdog is loaded with soft_noboot=1, so that its time-out prints a
// message instead of resetting the machine. That is checked before anything is opened; every
// other machine skips, saying why. No other watchdog device is ever opened.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "machine_watchdog.h"
#include "sysfs_files.h"
#include "watchdog_class.h"
#include "watchdog_device_calls.h"

namespace sentrim::hostd {
namespace {

using namespace std::chrono_literals;
using sentrim::board::Watchdog;

constexpr const char* kSoftdogIdentity = "Software Watchdog";

// The softdog's class entry when it cannot reset this machine; nullopt with the reason otherwise.
std::optional<WatchdogClassEntry> harmlessSoftdog(std::string& reason) {
    const std::optional<int64_t> noboot =
        readAttributeInteger("/sys/module/softdog/parameters/soft_noboot");
    if (!noboot) {
        reason = "softdog is not loaded (modprobe softdog soft_noboot=1 to run this test)";
        return std::nullopt;
    }
    if (*noboot != 1) {
        reason = "softdog is loaded without soft_noboot=1: its time-out would reset this machine";
        return std::nullopt;
    }
    for (const WatchdogClassEntry& entry : scanWatchdogClass("/sys")) {
        if (entry.identity == kSoftdogIdentity) {
            return entry;
        }
    }
    reason = "softdog is loaded but no watchdog device of the class is it";
    return std::nullopt;
}

TEST(Softdog, IsArmedKeptAliveAndDisarmedWithTheMagicCharacter) {
    std::string reason;
    const std::optional<WatchdogClassEntry> softdog = harmlessSoftdog(reason);
    if (!softdog) {
        GTEST_SKIP() << reason;
    }
    const std::string path = "/dev/" + softdog->name;
    SystemWatchdogCalls calls;
    std::string error;
    const std::optional<WatchdogClassEntry> checked = checkWatchdogPath(calls, path, "/sys", error);
    // The node must be the softdog's own: anything else is never opened.
    if (!checked || checked->device != softdog->device) {
        GTEST_SKIP() << path << " is not the softdog's device: " << error;
    }
    std::vector<std::string> notices;
    MachineWatchdog backing(calls, path, *checked, "/sys",
                            [&](const std::string& notice) { notices.push_back(notice); });
    const auto now = std::chrono::system_clock::now();
    Watchdog model;
    ASSERT_EQ(model.setPreloads(3000, 2000), Watchdog::Result::kDone);
    ASSERT_EQ(model.enable(now), Watchdog::Result::kDone);
    const int armed = backing.follow(model, now);
    if (armed == EBUSY) {
        GTEST_SKIP() << path << " is held by another program";
    }
    ASSERT_EQ(armed, 0) << (notices.empty() ? "" : notices.back());
    EXPECT_TRUE(backing.armed());
    EXPECT_EQ(backing.timeoutSeconds(), 6);
    EXPECT_EQ(readAttributeInteger("/sys/class/watchdog/" + softdog->name + "/timeout"), 6);
    // A ping a second later is a keep-alive; the device accepts it.
    model.ping(now + 1s);
    EXPECT_EQ(backing.follow(model, now + 1s), 0);
    ASSERT_EQ(model.disable(), Watchdog::Result::kDone);
    EXPECT_EQ(backing.follow(model, now + 1s), 0);
    EXPECT_FALSE(backing.armed());
    const std::optional<std::string> state =
        readAttributeText("/sys/class/watchdog/" + softdog->name + "/state");
    if (state) {
        EXPECT_EQ(*state, "inactive");
    }
}

}  // namespace
}  // namespace sentrim::hostd
