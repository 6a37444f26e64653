#include "machine_watchdog.h"

#include <linux/watchdog.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace sentrim::hostd {

namespace {

using sentrim::board::Watchdog;
using namespace std::chrono_literals;

// Time for the daemon to act when stage two runs out (its loop wakes when the stage is due).
constexpr std::chrono::nanoseconds kSlack = 1s;

std::chrono::nanoseconds tickOf(const Watchdog& model) {
    return model.prescaler() == Watchdog::Prescaler::k1MHz ? std::chrono::nanoseconds(1us)
                                                           : std::chrono::nanoseconds(1ms);
}

int64_t wholeSecondsUp(std::chrono::nanoseconds length) {
    if (length <= 0ns) {
        return 0;
    }
    return (length.count() + 999'999'999) / 1'000'000'000;
}

}  // namespace

// From a ping to the reset: both stages, and the second for the daemon.
int64_t MachineWatchdog::cycleSeconds(const Watchdog& model) {
    const std::chrono::nanoseconds tick = tickOf(model);
    return wholeSecondsUp(model.preload(1).value_or(Watchdog::kPreloadMax) * tick +
                          model.preload(2).value_or(Watchdog::kPreloadMax) * tick + kSlack);
}

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

}  // namespace

MachineWatchdog::MachineWatchdog(WatchdogDeviceCalls& calls, std::string path,
                                 WatchdogClassEntry entry, std::string sysfsRoot, Notice notice)
    : calls_(calls),
      path_(std::move(path)),
      entry_(std::move(entry)),
      sysfsRoot_(std::move(sysfsRoot)),
      notice_(std::move(notice)),
      cycle_(cycleSeconds(Watchdog())) {}

MachineWatchdog::~MachineWatchdog() {
    if (fd_ >= 0) {
        notice_("the watchdog is running: " + path_ +
                " is closed without disarming it and resets the machine within " +
                std::to_string(timeout_) + " s");
        calls_.close(fd_);
    }
}

bool MachineWatchdog::fits(int64_t seconds) const {
    return !entry_.maxTimeout || seconds <= *entry_.maxTimeout;
}

int MachineWatchdog::follow(const Watchdog& model, TimePoint now) {
    const std::chrono::nanoseconds tick = tickOf(model);
    const uint32_t preload2 = model.preload(2).value_or(Watchdog::kPreloadMax);
    // A change of the stages' length that the device cannot cover is refused when it is made;
    // a length it had before (the power-up one) only when the watchdog is enabled with it.
    const int64_t cycle = cycleSeconds(model);
    if (cycle != cycle_) {
        if (!fits(cycle)) {
            return EINVAL;
        }
        cycle_ = cycle;
    }
    if (resetDue_) {
        // The device is resetting the machine: nothing may keep it alive now.
        return model.stage() == Watchdog::Stage::kStopped ? 0 : EIO;
    }
    const bool counting = model.stage() != Watchdog::Stage::kStopped &&
                          model.mode() == Watchdog::Mode::kWatchdog && model.stageEnd();
    if (!counting) {
        if (fd_ >= 0) {
            disarm(fd_);
            fd_ = -1;
        }
        return 0;
    }
    const TimePoint reset = model.stage() == Watchdog::Stage::kOne
                                ? *model.stageEnd() + preload2 * tick
                                : *model.stageEnd();
    const TimePoint required = reset + kSlack;
    const int64_t wanted =
        std::max<int64_t>(entry_.minTimeout.value_or(1), wholeSecondsUp(required - now));
    // In line: the device resets no earlier than required, and no whole second later than it
    // needs to.
    if (fd_ >= 0 && deadline_ >= required && now + std::chrono::seconds(wanted) + 1s > deadline_) {
        return 0;
    }
    if (!fits(wanted) || wanted > INT32_MAX) {
        return EINVAL;
    }
    return fd_ < 0 ? arm(static_cast<int>(wanted), now) : keepAlive(static_cast<int>(wanted), now);
}

void MachineWatchdog::boardReset() {
    resetDue_ = true;
    cycle_ = cycleSeconds(Watchdog());  // the watchdog is back at power-up
    if (fd_ >= 0) {
        notice_("watchdog stage two ran out: " + path_ + " is no longer kept alive and resets " +
                "the machine");
    }
}

int MachineWatchdog::arm(int seconds, TimePoint now) {
    const int fd = calls_.open(path_);
    if (fd < 0) {
        notice_("the watchdog cannot be armed: " + path_ + ": " + errorText(-fd) +
                (-fd == EBUSY ? " (another program holds it)" : ""));
        return -fd;
    }
    // The path was checked before; this is the device that was opened.
    struct stat st {};
    const int failed = calls_.status(fd, st);
    if (failed != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != entry_.device) {
        notice_("the watchdog cannot be armed: " + path_ + " is no longer " + entry_.name);
        if (failed == 0 && S_ISCHR(st.st_mode) &&
            watchdogWithNumber(scanWatchdogClass(sysfsRoot_), st.st_rdev)) {
            disarm(fd);
        } else {
            calls_.close(fd);
        }
        return ENODEV;
    }
    watchdog_info info{};
    const std::string identity =
        calls_.ioctl(fd, WDIOC_GETSUPPORT, &info) == 0
            ? std::string(
                  reinterpret_cast<const char*>(info.identity),
                  strnlen(reinterpret_cast<const char*>(info.identity), sizeof info.identity))
            : entry_.identity.value_or("?");
    const int taken = setTimeout(fd, seconds);
    if (taken < seconds) {
        notice_(
            "the watchdog cannot be armed: " + path_ + " does not take a time-out of " +
            std::to_string(seconds) + " s" +
            (taken < 0 ? ": " + errorText(-taken) : " (it took " + std::to_string(taken) + ")"));
        disarm(fd);
        return EINVAL;
    }
    fd_ = fd;
    timeout_ = taken;
    deadline_ = now + std::chrono::seconds(taken);
    notice_("watchdog armed: " + path_ + " (" + identity + "), time-out " + std::to_string(taken) +
            " s");
    return 0;
}

int MachineWatchdog::keepAlive(int seconds, TimePoint now) {
    if (seconds == timeout_) {
        if (const int failed = calls_.ioctl(fd_, WDIOC_KEEPALIVE, nullptr); failed != 0) {
            notice_("watchdog keep-alive failed: " + path_ + ": " + errorText(failed));
            return EIO;
        }
        deadline_ = now + std::chrono::seconds(timeout_);
        return 0;
    }
    const int taken = setTimeout(fd_, seconds);
    if (taken < 0) {
        notice_("the watchdog's time-out cannot be " + std::to_string(seconds) + " s: " + path_ +
                ": " + errorText(-taken));
        return EINVAL;
    }
    // The device was kept alive with the time-out it took.
    timeout_ = taken;
    deadline_ = now + std::chrono::seconds(taken);
    return taken < seconds ? EINVAL : 0;
}

int MachineWatchdog::setTimeout(int fd, int seconds) {
    int value = seconds;
    if (const int failed = calls_.ioctl(fd, WDIOC_SETTIMEOUT, &value); failed != 0) {
        return -failed;
    }
    return value;
}

void MachineWatchdog::disarm(int fd) {
    static constexpr char kMagic = 'V';
    if (const int failed = calls_.write(fd, &kMagic, 1); failed != 0) {
        notice_("the watchdog could not be disarmed: " + path_ + ": " + errorText(failed));
    }
    calls_.close(fd);
}

}  // namespace sentrim::hostd
