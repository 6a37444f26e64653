/*
 * Shows the board's real-time clock beside the system clock, and sets the system clock from the
 * board's. Parsing only stores an action in `chosen`, wrapped so that it refuses under --host.
 * Showing reads the board once to learn whether its clock answers and names a valid time, and only
 * then measures the offset through a ClockPair. Syncing leaves the setting to the library, then
 * reads both clocks back to see whether it took effect.
 */
#include "clock_commands.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "board_clock.h"
#include "board_session.h"
#include "clock_offset.h"
#include "kbio_api.h"
#include "time_text.h"

namespace sentrim::tools {

namespace {

// After a sync the two clocks may differ by the second that ticked in between.
constexpr long long kSyncTolerance = 2;

constexpr const char* kUnreadableClock =
    "cannot read the board clock: the board does not answer, or its clock stays in its update";

// The board's clock through the CMOS and the system's real-time clock.
class BoardAndSystemClocks : public ClockPair {
  public:
    std::optional<std::time_t> boardMoment() override {
        const std::optional<platform::LocalTime> time = readBoardTime();
        if (!time) {
            return std::nullopt;
        }
        // Kept even when the fields name no valid moment. After a measurement it holds the last
        // reading, the one at the tick, and not the first.
        lastRead = *time;
        return platform::localMoment(*time);
    }
    double systemSeconds() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
    double steadySeconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    platform::LocalTime lastRead;
};

// A board clock that answers with an invalid time is still a successful run: the text says so, the
// JSON offset is null, and the exit status is 0. Only a clock that cannot be read fails.
int showClock(bool json) {
    const std::optional<platform::LocalTime> board = readBoardTime();
    if (!board) {
        return commandFailed(kUnreadableClock);
    }
    BoardAndSystemClocks clocks;
    // Without a valid time no measurement runs to fill this, yet the fields are still printed
    // below.
    clocks.lastRead = *board;
    std::optional<ClockOffset> offset;
    if (platform::localMoment(*board)) {
        offset = measureClockOffset(clocks);
        // Returning here leaves an empty offset with one meaning further down: the board's fields
        // name no valid time.
        if (!offset) {
            return commandFailed(kUnreadableClock);
        }
    }
    // Taken after the measurement, close to the last board reading. The two printed times can
    // still differ by a second when the offset is 0: if the board ticks to second 100 while the
    // system stands at 99.6, the difference of 0.4 rounds to 0, though the system time prints as
    // 99.
    const std::time_t now = std::time(nullptr);
    if (json) {
        printJsonLine({{"board_clock", boardTimeText(clocks.lastRead)},
                       {"system_clock", localTimeText(now)},
                       {"board_ahead_seconds", offset ? nlohmann::ordered_json(offset->aheadSeconds)
                                                      : nlohmann::ordered_json(nullptr)}});
        return 0;
    }
    std::printf("Board clock   %s\n", boardTimeText(clocks.lastRead).c_str());
    std::printf("System clock  %s\n", localTimeText(now).c_str());
    if (!offset) {
        std::printf("The board clock names no valid time.\n");
        return 0;
    }
    if (offset->aheadSeconds == 0) {
        std::printf("The clocks agree.\n");
    } else {
        std::printf("The board clock is %lld s %s.\n", std::llabs(offset->aheadSeconds),
                    offset->aheadSeconds > 0 ? "ahead" : "behind");
    }
    if (!offset->measuredAtTick) {
        std::printf("The board clock did not tick for %g s: it stands still.\n", kLongestTickWait);
    }
    return 0;
}

// `error` is the errno saved right after the library call. It explains a result other than 1 and
// 2, and 0 counts as a case of its own because syncClock clears errno beforehand.
int syncFailed(int error) {
    switch (error) {
        case EPERM:
            return commandFailed(
                "setting the system clock needs the CAP_SYS_TIME capability (run as root); "
                "nothing was changed");
        case ETIMEDOUT:
            return commandFailed(
                "the board clock stays in its update, so it was not read; nothing was changed");
        case 0:
            // Only dropping the raised capability again reports no reason.
            return commandFailed(
                "the board time was handed to the system, but the CAP_SYS_TIME capability could "
                "not be dropped again");
        default:
            return commandFailed(std::string("cannot read the board clock (") +
                                 std::strerror(error) + "); nothing was changed");
    }
}

int syncClock(bool json) {
    // A successful call need not reset errno, so an old value would otherwise pass for this call's
    // reason.
    errno = 0;
    const int32_t result = KBIO_AdjustSystemTime();
    const int error = errno;
    // Tested before the general check, which would also catch 2 and explain it by errno.
    if (result == 2) {
        return commandFailed("cannot reach the board: its driver does not answer");
    }
    if (result != 1) {
        return syncFailed(error);
    }
    // The library does not learn whether the system took the time: compare the clocks.
    const std::optional<platform::LocalTime> board = readBoardTime();
    // An unreadable clock and one whose fields name no valid time both end up empty here, as
    // neither can be compared.
    const std::optional<std::time_t> moment = board ? platform::localMoment(*board) : std::nullopt;
    if (!moment) {
        return commandFailed("the system clock was set, but the board clock cannot be read back");
    }
    // The system clock is read after the board's, so a tick may fall in between. With the board at
    // 1000, a system time of 1002 passes and 1003 is refused.
    const long long apart = std::llabs(static_cast<long long>(*moment - std::time(nullptr)));
    if (apart > kSyncTolerance) {
        return commandFailed("the system did not take the board's time: the clocks are " +
                             std::to_string(apart) + " s apart");
    }
    if (json) {
        printJsonLine({{"system_clock", localTimeText(std::time(nullptr))},
                       {"board_clock", boardTimeText(*board)}});
    } else {
        std::printf("System clock set from the board clock: %s\n", boardTimeText(*board).c_str());
    }
    return 0;
}

}  // namespace

// `chosen` is captured by reference and must outlive the parsing. The flag sits in a shared
// pointer because the callback and the stored actions use it after this function has returned.
void addClockCommands(CLI::App& app, CommandAction& chosen) {
    auto json = std::make_shared<bool>(false);
    CLI::App* clock = app.add_subcommand(
        "clock",
        "show the board's real-time clock beside the system clock; 'clock sync' sets the system "
        "clock from the board's");
    addJsonFlag(*clock, *json);
    CLI::App* sync = clock->add_subcommand(
        "sync",
        "set the system clock from the board's real-time clock (needs the CAP_SYS_TIME "
        "capability, e.g. root)");
    addJsonFlag(*sync, *json);
    // Zero is allowed, so a bare `clock` is a full command of its own.
    clock->require_subcommand(0, 1);
    // Runs for both forms, so the choice between showing and syncing is made here and `sync` needs
    // no callback.
    clock->callback([&chosen, json, sync] {
        if (sync->parsed()) {
            chosen = localBoardOnly("clock sync", [json] { return syncClock(*json); });
        } else {
            chosen = localBoardOnly("clock", [json] { return showClock(*json); });
        }
    });
}

}  // namespace sentrim::tools
