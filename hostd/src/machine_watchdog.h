// The board's DUZI1 watchdog backed by the machine's own watchdog device (/dev/watchdogN), so
// that the machine is reset where the board would be.
//
// The board's model keeps counting on the board clock as on any board: the stage-one
// notification comes from its timer. The device only stands for the reset at the end of stage
// two: while the watchdog counts towards one (running, watchdog mode) the device is open, and its
// time-out ends between one and two seconds after the moment stage two would run out (whole
// seconds, one of them for the daemon to act on that moment). A ping reloads stage one and
// becomes a keep-alive (WDIOC_KEEPALIVE), or a new time-out (WDIOC_SETTIMEOUT, which also keeps
// the device alive) when the reset moved by more than the device's current time-out covers.
// Stopping the watchdog, or switching it to free-running mode, disarms the device: the magic
// character 'V', then close. When stage two runs out with the reboot output disabled the model
// stops and the device is disarmed before its time-out ends; with the output enabled the device
// is no longer kept alive and resets the machine, and nothing arms the watchdog again.
//
// A configuration the device cannot take is refused as the board refuses a value out of range
// (EINVAL, the watchdog unchanged): both stages together, plus the second for the daemon, longer
// than the device's largest time-out, or a time-out the device does not accept. The change of
// preloads or prescaler is refused when it is made; the power-up length (0xFFFFF ticks of 1 ms
// twice, about 35 minutes), which no request made, is refused when the watchdog is enabled. A
// device that another program holds (the kernel lets one owner open it) fails the enable with
// EBUSY.
//
// When this object ends while the device is armed (the daemon stops while the watchdog counts)
// the device is closed without the magic character: it keeps counting and resets the machine,
// as it does when the daemon is killed or crashes. That is what a watchdog is for.
#pragma once

#include <functional>
#include <string>

#include "duzi_backing.h"
#include "watchdog_class.h"
#include "watchdog_device_calls.h"

namespace sentrim::hostd {

class MachineWatchdog final : public sentrim::board::DuziBacking {
  public:
    using TimePoint = sentrim::board::BoardClock::TimePoint;
    // Tells the daemon's log what the device did.
    using Notice = std::function<void(const std::string&)>;

    // `entry` is what checkWatchdogPath() found for `path`; nothing is opened here.
    MachineWatchdog(WatchdogDeviceCalls& calls, std::string path, WatchdogClassEntry entry,
                    std::string sysfsRoot, Notice notice);
    ~MachineWatchdog() override;
    MachineWatchdog(const MachineWatchdog&) = delete;
    MachineWatchdog& operator=(const MachineWatchdog&) = delete;

    int follow(const sentrim::board::Watchdog& model, TimePoint now) override;
    void boardReset() override;

    bool armed() const { return fd_ >= 0; }
    // The device's time-out now, in seconds (0 when not armed).
    int timeoutSeconds() const { return armed() ? timeout_ : 0; }

  private:
    static int64_t cycleSeconds(const sentrim::board::Watchdog& model);
    bool fits(int64_t seconds) const;
    int arm(int seconds, TimePoint now);
    int keepAlive(int seconds, TimePoint now);
    // Sets the time-out; the time-out the device took, or minus an errno value.
    int setTimeout(int fd, int seconds);
    void disarm(int fd);

    WatchdogDeviceCalls& calls_;
    const std::string path_;
    const WatchdogClassEntry entry_;
    const std::string sysfsRoot_;
    const Notice notice_;
    // The length of both stages last followed, in whole seconds with the daemon's second.
    int64_t cycle_;
    int fd_ = -1;
    int timeout_ = 0;
    TimePoint deadline_{};  // when the device resets the machine unless kept alive
    bool resetDue_ = false;
};

}  // namespace sentrim::hostd
