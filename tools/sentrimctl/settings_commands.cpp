/*
 * Shows the firmware's system information record and changes the watchdog setting and board
 * parameters found in it. Each command's parser callback stores an action that main runs after
 * opening a remote session if one was asked for, and the library calls here take boardSession(),
 * so the same code serves a local and a remote board. A change is written first, then the whole
 * record is read again, so the output is what the firmware holds and not what was typed.
 */
#include "settings_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "argument_checks.h"
#include "board_session.h"
#include "firmware_identity.h"
#include "sentrim/platform/byte_order.h"
#include "snt_api.h"

namespace sentrim::tools {

namespace {

using Json = nlohmann::ordered_json;

// The record stores its words lowest byte first, whatever the host's order: bytes 2C 01 00 00 give
// 300. The offset must leave four bytes inside the record.
uint32_t word(const SystemInfoRecord& record, size_t offset) {
    return platform::loadLe32(record.bytes + offset);
}

// The firmware's words are unsigned 32-bit numbers.
constexpr int64_t kLargestWord = UINT32_MAX;
// Mode 1 needs at least this many seconds.
constexpr uint32_t kShortestModeOneTime = 3;

// The watchdog line of `info`: mode 0 is off and keeps its time.
std::string watchdogText(uint32_t mode, uint32_t time) {
    // Enough for the largest words: the off line comes to 50 characters when the time has ten
    // digits.
    char text[96];
    if (mode == 0) {
        std::snprintf(text, sizeof text, "Watchdog      off (mode 0; time %u s kept)", time);
    } else {
        std::snprintf(text, sizeof text, "Watchdog      mode %u, %u s", mode, time);
    }
    return text;
}

// error is written only on failure, so a caller may use it only when the result is empty. It is
// taken from errno at once, before another call can replace it.
std::optional<SystemInfoRecord> readSystemInfo(int& error) {
    SystemInfoRecord record{};
    errno = 0;
    if (SNTGetSystemInfo(&record, boardSession()) != 1) {
        error = errno;
        return std::nullopt;
    }
    return record;
}

int showInfo(bool json) {
    int error = 0;
    const std::optional<SystemInfoRecord> read = readSystemInfo(error);
    if (!read) {
        return readFailed("the system information", error);
    }
    const SystemInfoRecord& record = *read;
    const readings::FirmwareIdentity firmware = readings::firmwareIdentity(record);
    const uint32_t mode = word(record, SNT_SIR_WATCHDOG_MODE);
    const uint32_t time = word(record, SNT_SIR_WATCHDOG_TIME);
    const uint32_t parameter1 = word(record, SNT_SIR_BOARD_PARAMETER_1);
    const uint32_t parameter2 = word(record, SNT_SIR_BOARD_PARAMETER_2);
    const uint32_t parameter4 = word(record, SNT_SIR_BOARD_PARAMETER_4);
    if (json) {
        // Lists of pairs that begin with a text become JSON objects; the three system words are
        // plain numbers and so become an array. The text form leaves them out.
        printJsonLine({{"firmware_date", firmware.date},
                       {"firmware_version", firmware.version},
                       {"watchdog", {{"mode", mode}, {"seconds", time}}},
                       {"parameters", {{"1", parameter1}, {"2", parameter2}, {"4", parameter4}}},
                       {"system_words",
                        {word(record, SNT_SIR_SYSTEM_WORD_1), word(record, SNT_SIR_SYSTEM_WORD_2),
                         word(record, SNT_SIR_SYSTEM_WORD_3)}}});
        return 0;
    }
    std::printf("Firmware      version %s, dated %s\n", firmware.version.c_str(),
                firmware.date.c_str());
    std::printf("%s\n", watchdogText(mode, time).c_str());
    std::printf("Parameters    1: %u  2: %u  4: %u\n", parameter1, parameter2, parameter4);
    return 0;
}

// The values as typed; both checked as whole numbers 0 to 4294967295 by the parser.
struct WatchdogRequest {
    std::string mode;
    // Optional, since a typed 0 differs from no SECONDS at all: mode 0 refuses even a 0, while
    // mode 2 accepts it but needs some value.
    std::optional<std::string> seconds;
    bool json = false;
};

int setWatchdog(const WatchdogRequest& request) {
    // The result is dereferenced without a test, which rests on the parser having checked MODE and
    // SECONDS against these same limits.
    const auto mode =
        static_cast<uint32_t>(*programs::wholeNumberIn(request.mode, 0, kLargestWord));
    if (mode == 0 && request.seconds) {
        return commandMisused("watchdog",
                              "mode 0 turns the watchdog off and keeps the time it has; give no "
                              "SECONDS with it");
    }
    if (mode != 0 && !request.seconds) {
        return commandMisused("watchdog", "mode " + request.mode + " needs its SECONDS");
    }
    // Zero stands in for mode 0 alone, as the tests above have turned away any other mode without
    // SECONDS.
    const uint32_t seconds =
        request.seconds
            ? static_cast<uint32_t>(*programs::wholeNumberIn(*request.seconds, 0, kLargestWord))
            : 0;
    if (mode == 1 && seconds < kShortestModeOneTime) {
        return commandMisused("watchdog", "mode 1 needs 3 seconds or more");
    }
    errno = 0;
    // The casts keep all 32 bits: 4294967295 goes out as -1, and word() turns the same bits back
    // into 4294967295.
    if (SNTSetWatchdogTimer(static_cast<int32_t>(mode), static_cast<int32_t>(seconds),
                            boardSession()) != 1) {
        return changeFailed("the watchdog setting", errno);
    }
    // What the firmware holds now.
    int error = 0;
    const std::optional<SystemInfoRecord> record = readSystemInfo(error);
    // The write has already been accepted here, so this failure leaves the new setting
    // unconfirmed, not undone.
    if (!record) {
        return readFailed("the watchdog setting back after the change", error);
    }
    const uint32_t storedMode = word(*record, SNT_SIR_WATCHDOG_MODE);
    const uint32_t storedTime = word(*record, SNT_SIR_WATCHDOG_TIME);
    if (request.json) {
        printJsonLine({{"watchdog", {{"mode", storedMode}, {"seconds", storedTime}}}});
    } else {
        std::printf("%s\n", watchdogText(storedMode, storedTime).c_str());
    }
    return 0;
}

struct ParameterRequest {
    std::string selector;
    std::string value;
    bool json = false;
};

int setParameter(const ParameterRequest& request) {
    // This range would let 3 through; the parser's oneOf check is what keeps it out.
    const auto selector = static_cast<int32_t>(*programs::wholeNumberIn(request.selector, 1, 4));
    const auto value =
        static_cast<uint32_t>(*programs::wholeNumberIn(request.value, 0, kLargestWord));
    errno = 0;
    if (SNTSetParameters(selector, static_cast<int32_t>(value), boardSession()) != 1) {
        return changeFailed("board parameter " + request.selector, errno);
    }
    int error = 0;
    const std::optional<SystemInfoRecord> record = readSystemInfo(error);
    if (!record) {
        return readFailed("board parameter " + request.selector + " back after the change", error);
    }
    // Selector 4 falls to the last branch, which holds only while the parser admits 1, 2 and 4. A
    // new selector needs its own branch, or parameter 4 would be shown in its place.
    const size_t offset = selector == 1   ? SNT_SIR_BOARD_PARAMETER_1
                          : selector == 2 ? SNT_SIR_BOARD_PARAMETER_2
                                          : SNT_SIR_BOARD_PARAMETER_4;
    const uint32_t stored = word(*record, offset);
    if (request.json) {
        printJsonLine({{"parameter", selector}, {"value", stored}});
    } else {
        std::printf("Parameter %d   %u\n", selector, stored);
    }
    return 0;
}

}  // namespace

void addSettingsCommands(CLI::App& app, CommandAction& chosen) {
    // Shared pointers keep the values alive after this function returns: the parser fills them
    // later, and the actions read them later still.
    auto json = std::make_shared<bool>(false);
    CLI::App* info = app.add_subcommand(
        "info",
        "show the system information: firmware date and version, watchdog setting, "
        "board parameters");
    addJsonFlag(*info, *json);
    // The flag is read when the action runs, after main's possible call of setEveryJsonFlag, not
    // when the callback does.
    info->callback([&chosen, json] { chosen = [json] { return showInfo(*json); }; });

    auto watchdog = std::make_shared<WatchdogRequest>();
    CLI::App* setWatchdogCommand =
        app.add_subcommand("watchdog",
                           "set the firmware's watchdog: MODE SECONDS, or 0 alone to turn it off "
                           "(it keeps its time); mode 1 needs 3 seconds or more. With mode 1 "
                           "the firmware starts the board's watchdog for SECONDS (3 to 2097) "
                           "when the board next comes up; a program must then ping or stop it. "
                           "Prints the setting the firmware holds afterwards");
    setWatchdogCommand->add_option("MODE", watchdog->mode, "the watchdog mode")
        ->required()
        ->check(programs::wholeNumber(0, kLargestWord));
    // Not marked required, because whether it must be given depends on MODE; setWatchdog decides
    // that once both are known.
    setWatchdogCommand
        ->add_option("SECONDS", watchdog->seconds,
                     "the watchdog time; required with every mode but 0, refused with mode 0")
        ->check(programs::wholeNumber(0, kLargestWord));
    addJsonFlag(*setWatchdogCommand, watchdog->json);
    setWatchdogCommand->callback(
        [&chosen, watchdog] { chosen = [watchdog] { return setWatchdog(*watchdog); }; });

    auto parameter = std::make_shared<ParameterRequest>();
    CLI::App* params =
        app.add_subcommand("params",
                           "set a board parameter: SELECTOR (1, 2 or 4) VALUE; prints the value "
                           "the firmware holds afterwards");
    params->add_option("SELECTOR", parameter->selector, "the parameter's selector: 1, 2 or 4")
        ->required()
        ->check(programs::oneOf({"1", "2", "4"}));
    params->add_option("VALUE", parameter->value, "its new value, 0 to 4294967295")
        ->required()
        ->check(programs::wholeNumber(0, kLargestWord));
    addJsonFlag(*params, parameter->json);
    params->callback(
        [&chosen, parameter] { chosen = [parameter] { return setParameter(*parameter); }; });
}

}  // namespace sentrim::tools
