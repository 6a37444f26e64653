#include "power_commands.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "argument_checks.h"
#include "board_session.h"
#include "delivery_gaps.h"
#include "kbio_api.h"
#include "stop_signals.h"
#include "time_text.h"

namespace sentrim::tools {

namespace {

using Json = nlohmann::ordered_json;

// ---- watchdog-time

// The largest time written: the library reads the value back as a signed number.
constexpr int64_t kLongestWatchdogTime = INT32_MAX;

int showWatchdogTime(int32_t seconds, bool json) {
    if (json) {
        printJsonLine({{"seconds", seconds < 0 ? Json(nullptr) : Json(seconds)}});
    } else if (seconds < 0) {
        std::printf("No watchdog time is stored.\n");
    } else {
        std::printf("Watchdog time  %d s\n", static_cast<int>(seconds));
    }
    return 0;
}

// The stored time, -1 when none is stored; empty when the settings key cannot be opened.
std::optional<int32_t> readWatchdogTime() {
    errno = 0;
    const int32_t seconds = KBIO_WatchDogTimer(KBIO_WATCHDOG_TIME_READ, 0);
    if (seconds == -1 && errno == EACCES) {
        return std::nullopt;
    }
    return seconds;
}

constexpr const char* kUnopenedKey =
    "cannot open the driver service's settings key " KBIO_SETTINGS_KEY;

struct WatchdogTimeRequest {
    bool write = false;
    int64_t seconds = 0;
    bool json = false;
};

int watchdogTime(const WatchdogTimeRequest& request) {
    if (request.write) {
        const auto value = static_cast<uint32_t>(request.seconds);
        errno = 0;
        if (KBIO_WatchDogTimer(KBIO_WATCHDOG_TIME_WRITE, value) == -1 && errno == EACCES) {
            return commandFailed(kUnopenedKey);
        }
    }
    const std::optional<int32_t> stored = readWatchdogTime();
    if (!stored) {
        return commandFailed(kUnopenedKey);
    }
    // The library does not report a failed store: the value read back tells.
    if (request.write && *stored != request.seconds) {
        return commandFailed("the watchdog time was not stored in " KBIO_SETTINGS_KEY);
    }
    return showWatchdogTime(*stored, request.json);
}

// ---- power-button

// How often the command looks whether the library's watch still runs.
constexpr std::chrono::milliseconds kWatchCheck{1000};

// Read by the library's watcher thread; set before the watch starts.
bool pressesAsJson = false;

int32_t printPress(int32_t event) {
    if (event == KBIO_POWER_BUTTON_PRESSED) {
        const std::string when = localTimeText(std::time(nullptr));
        if (pressesAsJson) {
            printJsonLine({{"time", when}, {"event", "pressed"}});
        } else {
            std::printf("%s  power-off button pressed\n", when.c_str());
            std::fflush(stdout);
        }
    }
    return KBIO_POWER_BUTTON_KEEP_WATCHING;
}

// Starts a watch when none runs; true when one was running already. The library ends its watch
// without a call when the driver fails the wait (the board was switched off, the driver went
// away), so asking to start is how the command learns that the watch is over.
bool watchRuns() {
    return KBIONotifyPowerOffButton(printPress) == KBIO_NOTIFY_BUSY;
}

int watchPowerButton(bool json) {
    pressesAsJson = json;
    const StopSignals stop;
    const int32_t started = KBIONotifyPowerOffButton(printPress);
    if (started == KBIO_NOTIFY_NO_DRIVER) {
        return commandFailed(
            "cannot watch the power-off button: the board's driver does not answer");
    }
    if (started == KBIO_NOTIFY_BUSY) {
        return commandFailed("cannot watch the power-off button: this process watches it already");
    }
    if (started != KBIO_NOTIFY_DONE) {
        return commandFailed("cannot watch the power-off button: its watcher did not start");
    }
    // A first wait that the driver failed has ended the watch at once.
    GapWatch gaps(KBIO_GAPS_POWER_BUTTON, "a press meanwhile may have been missed");
    while (watchRuns()) {
        gaps.check();
        if (stop.waitFor(kWatchCheck)) {
            KBIONotifyPowerOffButton(nullptr);
            return 0;
        }
    }
    // The check may have started a new watch; it is not wanted.
    KBIONotifyPowerOffButton(nullptr);
    return commandFailed(
        "the power-off button is not watched: the board is switched off or its driver went "
        "away");
}

// ---- power-off

struct PowerOffRequest {
    bool confirmed = false;
    bool json = false;
};

int powerOff(const PowerOffRequest& request) {
    if (!request.confirmed) {
        return commandMisused("power-off",
                              "it switches the board off at once, without shutting anything "
                              "down; nothing was done. Add --yes to switch it off.");
    }
    errno = 0;
    const int32_t result = KBIO_EmergencyPowerOff();
    const int error = errno;
    if (result == -1) {
        return commandFailed("cannot switch the board off: " + localBoardText(error));
    }
    if (result != 1 && error == EPERM) {
        return commandFailed(
            "the board's daemon does not allow switching the board off; nothing was done "
            "(sentrim-hwd allows it with \"allow\": {\"power-off\": true} in its "
            "configuration, and then switches only its software board off)");
    }
    if (result != 1) {
        return commandFailed("the board's driver refused to switch the board off (" +
                             std::string(std::strerror(error)) + ")");
    }
    if (request.json) {
        printJsonLine({{"power", "off"}});
    } else {
        std::printf("The board was switched off.\n");
    }
    return 0;
}

}  // namespace

void addPowerCommands(CLI::App& app, CommandAction& chosen) {
    auto watchdog = std::make_shared<WatchdogTimeRequest>();
    CLI::App* watchdogCommand = app.add_subcommand(
        "watchdog-time",
        "show the watchdog time kept for the driver service (WatchDogTimeValue, seconds); with "
        "SECONDS, store it");
    CLI::Option* seconds =
        watchdogCommand->add_option("SECONDS", watchdog->seconds, "the time to store")
            ->check(programs::wholeNumber(0, kLongestWatchdogTime));
    addJsonFlag(*watchdogCommand, watchdog->json);
    watchdogCommand->callback([&chosen, watchdog, seconds] {
        watchdog->write = seconds->count() > 0;
        chosen = localBoardOnly("watchdog-time", [watchdog] { return watchdogTime(*watchdog); });
    });

    auto json = std::make_shared<bool>(false);
    CLI::App* button = app.add_subcommand(
        "power-button",
        "print each press of the board's power-off button, until interrupted; ends with status "
        "1 when the board is switched off");
    addJsonFlag(*button, *json);
    button->callback([&chosen, json] {
        chosen = localBoardOnly("power-button", [json] { return watchPowerButton(*json); });
    });

    auto off = std::make_shared<PowerOffRequest>();
    CLI::App* offCommand = app.add_subcommand(
        "power-off", "switch the board off at once, without shutting anything down (needs --yes)");
    offCommand->add_flag("--yes", off->confirmed, "really switch the board off");
    addJsonFlag(*offCommand, off->json);
    offCommand->callback(
        [&chosen, off] { chosen = localBoardOnly("power-off", [off] { return powerOff(*off); }); });
}

}  // namespace sentrim::tools
