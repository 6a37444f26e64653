/*
 * Registers the power-on command and turns what the parser read into an action that main runs
 * later, once the command line has been accepted. Showing reads the mode and both time fields from
 * the library in one call. Changing first checks mode and time against each other, writes them,
 * and then ends in the same showing code, so the printed values are read back and not echoed. A
 * failed library call hands its errno to one helper that words the reason.
 */
#include "power_on_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "argument_checks.h"
#include "board_session.h"
#include "kbio_api.h"

namespace sentrim::tools {

namespace {

using Json = nlohmann::ordered_json;

// The one mode whose setting carries the time fields; for the others the firmware keeps them.
constexpr int32_t kTimedMode = 3;
// The parser's check on MODE applies this limit; setPowerOn relies on it and does not test the
// range again.
constexpr int32_t kLargestMode = 0xFFFF;
// What a variable holds when the firmware's table lacks its item.
constexpr int32_t kMissingItem = -1;

struct TimeFields {
    int32_t first = 0;
    int32_t second = 0;
};

// One time field: one or two decimal digits (the firmware keeps two BCD digits).
std::optional<int32_t> timeField(const std::string& text) {
    // The length limit keeps std::stoi within its range, and the digit test keeps out signs and
    // spaces, which it would accept: "7" and "07" both give 7, while "", "-1" and "100" are
    // refused.
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoi(text);
}

// "FIRST:SECOND", as in 07:30.
std::optional<TimeFields> timeFields(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    // The split is at the first colon, so "1:2:3" leaves "2:3" as the second part, which the digit
    // test refuses. No clock range applies: "99:99" passes as 99 and 99.
    const std::optional<int32_t> first = timeField(text.substr(0, colon));
    const std::optional<int32_t> second = timeField(text.substr(colon + 1));
    if (!first || !second) {
        return std::nullopt;
    }
    return TimeFields{*first, *second};
}

std::string fieldText(int32_t value) {
    if (value == kMissingItem) {
        return "--";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
    return text;
}

Json itemJson(int32_t value) {
    return value == kMissingItem ? Json(nullptr) : Json(value);
}

// Why the library refused, from the reason it leaves in errno.
int powerOnFailed(const char* what, int error) {
    // The version call serves only to tell a board that does not answer from one that refused. It
    // could change errno, which is why the caller's value arrives as a parameter.
    uint32_t version[2] = {0, 0};
    if (KBIO_GetVersion(version) != 1) {
        return commandFailed(std::string("cannot ") + what +
                             " the power-on setting: the board does not answer");
    }
    std::string reason;
    switch (error) {
        case EIO:
            reason = "the board's firmware refused the request";
            break;
        case EPROTO:
            reason =
                "the firmware's power-on table is damaged (no end mark, or a length past its "
                "space)";
            break;
        case ENOENT:
            reason = "the firmware has no power-on service (no *COR record in its segment)";
            break;
        case ETIMEDOUT:
            reason = "another program kept the firmware busy";
            break;
        default:
            reason = std::strerror(error);
            break;
    }
    return commandFailed(std::string("cannot ") + what + " the power-on setting: " + reason);
}

int showPowerOn(bool json) {
    // Preset so that an item the call leaves unwritten shows as missing, not as a zero the
    // firmware never gave.
    int32_t mode = kMissingItem;
    int32_t first = kMissingItem;
    int32_t second = kMissingItem;
    errno = 0;
    if (KBIO_GetRtcPowerOnTime(&mode, &first, &second) != 1) {
        return powerOnFailed("read", errno);
    }
    if (json) {
        printJsonLine({{"mode", itemJson(mode)},
                       {"first_time", itemJson(first)},
                       {"second_time", itemJson(second)}});
        return 0;
    }
    std::printf("Power-on mode  %s\n", mode == kMissingItem ? "---" : std::to_string(mode).c_str());
    std::printf("Time fields    %s:%s (taken with mode %d only)\n", fieldText(first).c_str(),
                fieldText(second).c_str(), kTimedMode);
    return 0;
}

struct PowerOnChange {
    int32_t mode = 0;
    std::string time;
    bool json = false;
};

int setPowerOn(const PowerOnChange& change) {
    TimeFields fields;
    // Mode 3 with 07:30 goes out as 7 and 30; mode 5 without a time passes the fields' initial 0
    // and 0.
    if (change.mode == kTimedMode) {
        const std::optional<TimeFields> parsed = timeFields(change.time);
        if (!parsed) {
            return commandMisused(
                "power-on set", change.time.empty()
                                    ? "mode 3 takes the time: FIRST:SECOND, each 0 to 99 (as 07:30)"
                                    : "the time is FIRST:SECOND, each 0 to 99 (as 07:30)");
        }
        fields = *parsed;
    } else if (!change.time.empty()) {
        return commandMisused(
            "power-on set",
            "only mode 3 takes a time; with another mode the firmware keeps its own");
    }
    errno = 0;
    if (KBIO_SetRtcPowerOnTime(&change.mode, &fields.first, &fields.second) != 1) {
        return powerOnFailed("change", errno);
    }
    // What the firmware holds now.
    return showPowerOn(change.json);
}

}  // namespace

void addPowerOnCommands(CLI::App& app, CommandAction& chosen) {
    // The power-on command, show and set share this one flag, so --json works after each of them.
    auto json = std::make_shared<bool>(false);
    auto change = std::make_shared<PowerOnChange>();
    CLI::App* powerOn = app.add_subcommand(
        "power-on",
        "show the firmware's automatic power-on setting; 'power-on set MODE [FIRST:SECOND]' "
        "changes it");
    addJsonFlag(*powerOn, *json);
    powerOn->require_subcommand(0, 1);
    CLI::App* show = powerOn->add_subcommand("show", "show the power-on setting (the default)");
    addJsonFlag(*show, *json);
    CLI::App* set = powerOn->add_subcommand(
        "set",
        "set the power-on mode (0 to 65535; what each means is the firmware's); mode 3 also "
        "takes the time fields FIRST:SECOND, each 0 to 99 (as 07:30), other modes keep them");
    set->add_option("MODE", change->mode, "the power-on mode")
        ->required()
        ->check(programs::wholeNumber(0, kLargestMode));
    set->add_option("TIME", change->time, "FIRST:SECOND, with mode 3 only");
    addJsonFlag(*set, *json);
    // Runs after the subcommands are parsed, so set->parsed() already tells which form was typed;
    // plain power-on and power-on show both take the second branch.
    powerOn->callback([&chosen, json, change, set] {
        if (set->parsed()) {
            chosen = localBoardOnly("power-on set", [change, json] {
                // Copied here and not in the callback, since main can still call setEveryJsonFlag
                // between parsing and the action.
                change->json = *json;
                return setPowerOn(*change);
            });
        } else {
            chosen = localBoardOnly("power-on", [json] { return showPowerOn(*json); });
        }
    });
}

}  // namespace sentrim::tools
