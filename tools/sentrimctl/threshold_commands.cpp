/*
 * Shows the board's alarm limits and changes them, one rail, fan or sensor at a time. Parsing only
 * stores an action; the board is reached when that action runs, through the session boardSession()
 * gives. Showing reads every limit first, then builds the text and the JSON side by side and
 * prints one of them. Setting finds the named target, checks the values, writes them, and prints
 * what it reads back from the firmware. errno is cleared before each library call whose failure is
 * reported with it, so that an older error is not shown as the cause.
 */
#include "threshold_commands.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "argument_checks.h"
#include "board_session.h"
#include "board_thresholds.h"
#include "limit_json.h"
#include "reading_texts.h"
#include "snt_api.h"

namespace sentrim::tools {

namespace {

using Json = nlohmann::ordered_json;

using readings::fanName;
using readings::kCelsiusUnit;
using readings::kMillivoltUnit;
using readings::kRpmUnit;
using readings::limitText;
using readings::railName;
using readings::ShownLimit;
using readings::ShownLimits;

constexpr const char* kRailHeader = "Voltages            check  lower         upper\n";
constexpr const char* kFanHeader = "Fans                check  alarm below   no alarm\n";
constexpr const char* kTemperatureHeader = "Temperatures        alarm above\n";

// "CASE FAN (fan 2)": the fan's name and the number set-threshold and the firmware use.
std::string fanLabel(int32_t fan) {
    return fanName(fan) + " (fan " + std::to_string(fan) + ")";
}

// One row: the name, on/off and the limits in their roles' columns.
std::string limitsRow(const std::string& name, const ShownLimits& limits, const ShownLimit& left,
                      const ShownLimit& right, const char* unit) {
    // The widths in the format are minimums: a longer name pushes the later columns to the right.
    // A row over 159 characters is cut by snprintf.
    char text[160];
    std::snprintf(text, sizeof text, "  %-18s %-5s  %-12s  %s", name.c_str(),
                  limits.enabled ? "on" : "off", limitText(left, unit).c_str(),
                  limitText(right, unit).c_str());
    return text;
}

std::string railRow(int32_t selector, const readings::RailThreshold& rail) {
    std::string row = limitsRow(railName(selector), rail.limits, rail.limits.lower,
                                rail.limits.upper, kMillivoltUnit);
    // The row of such a rail goes on with its reading and, where one is known, the range a limit
    // can have.
    if (!rail.representable) {
        row +=
            "  not representable: it reads " + std::to_string(rail.millivolts.value_or(0)) + " mV";
        if (rail.storable) {
            row += ", a limit can be " + std::to_string(rail.storable->lowest) + " to " +
                   std::to_string(rail.storable->highest) + " mV";
        }
    }
    return row + "\n";
}

// The lower limit stands under "alarm below" and the upper one under "no alarm", in the order of
// kFanHeader.
std::string fanRow(int32_t fan, const ShownLimits& limits) {
    return limitsRow(fanLabel(fan), limits, limits.lower, limits.upper, kRpmUnit) + "\n";
}

std::string temperatureRow(const readings::TemperatureSensor& sensor, int32_t threshold) {
    char text[96];
    // A threshold of -1 means that checking is off, while 0 is a real limit of 0 degrees. The
    // temporary string lives until snprintf returns, so its c_str() stays valid for the call.
    std::snprintf(
        text, sizeof text, "  %-18s %s\n", sensor.name,
        threshold == -1 ? "off" : (std::to_string(threshold) + " " + kCelsiusUnit).c_str());
    return text;
}

// Gives the same pair of limits twice: by role as lower and upper, and by position as first and
// second, the order in which set-threshold takes them.
Json railJson(int32_t selector, const readings::RailThreshold& rail) {
    const ShownLimits& limits = rail.limits;
    return {{"selector", selector},
            {"name", railName(selector)},
            {"unit", kMillivoltUnit},
            {"enabled", limits.enabled},
            {"representable", rail.representable},
            {"lower", limitJson(limits.lower)},
            {"upper", limitJson(limits.upper)},
            {"first", limitJson(limits.first)},
            {"second", limitJson(limits.second)}};
}

// Like railJson, but the keys of the roles say what a fan's limits do, and no key tells whether
// they are representable.
Json fanJson(int32_t fan, const ShownLimits& limits) {
    return {{"fan", fan},
            {"name", fanName(fan)},
            {"unit", kRpmUnit},
            {"enabled", limits.enabled},
            {"alarm_below", limitJson(limits.lower)},
            {"no_alarm", limitJson(limits.upper)},
            {"first", limitJson(limits.first)},
            {"second", limitJson(limits.second)}};
}

// Keeps three cases apart: a limit of 70 gives enabled true and celsius 70, -1 gives enabled false
// and celsius null, and a sensor that could not be read gives null for both.
Json temperatureJson(const readings::TemperatureSensor& sensor,
                     const std::optional<int32_t>& threshold) {
    Json entry = {{"sensor", sensor.number}, {"name", sensor.name}, {"unit", kCelsiusUnit}};
    entry["enabled"] = threshold ? Json(*threshold != -1) : Json(nullptr);
    entry["celsius"] = threshold && *threshold != -1 ? Json(*threshold) : Json(nullptr);
    return entry;
}

// Stands in for a row whose limits could not be read, so that the table still lists the name.
std::string failedRow(const std::string& name) {
    char text[64];
    std::snprintf(text, sizeof text, "  %-18s ---\n", name.c_str());
    return text;
}

int showThresholds(bool json) {
    errno = 0;
    const readings::BoardThresholds thresholds = readings::readThresholds(boardSession());
    // Only a board that gave nothing at all is a failure. When some limits were read, the others
    // show as "---" and the exit status stays 0.
    if (!thresholds.anyRead()) {
        return readFailed("the thresholds", errno);
    }
    Json voltages = Json::array();
    Json fans = Json::array();
    Json temperatures = Json::array();
    std::string text = kRailHeader;
    for (size_t i = 0; i < readings::kThresholdRails.size(); ++i) {
        const int32_t selector = readings::kThresholdRails[i];
        // The results run parallel to kThresholdRails: entry i belongs to selector i. The fan and
        // temperature loops below pair their lists the same way.
        const std::optional<readings::RailThreshold>& rail = thresholds.rails[i];
        text += rail ? railRow(selector, *rail) : failedRow(railName(selector));
        // An unread rail keeps only its selector and name. A script can tell it from a rail with
        // checking off, which has "enabled": false.
        voltages.push_back(rail ? railJson(selector, *rail)
                                : Json{{"selector", selector}, {"name", railName(selector)}});
    }
    text += kFanHeader;
    for (size_t i = 0; i < readings::kThresholdFans.size(); ++i) {
        const int32_t fan = readings::kThresholdFans[i];
        const std::optional<ShownLimits>& limits = thresholds.fans[i];
        text += limits ? fanRow(fan, *limits) : failedRow(fanLabel(fan));
        fans.push_back(limits ? fanJson(fan, *limits) : Json{{"fan", fan}, {"name", fanName(fan)}});
    }
    text += kTemperatureHeader;
    for (size_t i = 0; i < readings::kTemperatureSensors.size(); ++i) {
        const readings::TemperatureSensor& sensor = readings::kTemperatureSensors[i];
        const std::optional<int32_t>& threshold = thresholds.temperatures[i];
        text += threshold ? temperatureRow(sensor, *threshold) : failedRow(sensor.name);
        temperatures.push_back(temperatureJson(sensor, threshold));
    }
    if (json) {
        printJsonLine({{"voltages", voltages}, {"fans", fans}, {"temperatures", temperatures}});
    } else {
        std::fputs((text + "\n" + readings::kLimitRoles + "\n").c_str(), stdout);
    }
    return 0;
}

// Filled while the arguments are parsed and read when the action runs. The limits stay text
// because "off" may stand in place of numbers; how many there must be depends on the kind, so
// setTemperature and setLimits check that themselves.
struct SetThreshold {
    std::string kind;  // "voltage", "fan" or "temperature"
    std::string which;
    std::vector<std::string> limits;
    bool json = false;
};

// A whole number, or empty.
std::optional<int32_t> wholeNumber(const std::string& text) {
    try {
        size_t used = 0;
        // Base 0 also takes hexadecimal and octal: "0x10" is 16 and "010" is 8. Text without a
        // number, or with one too large for long, throws and ends as empty.
        const long value = std::stol(text, &used, 0);
        // For "12V" stol stops after two of the three characters, so the text is refused instead
        // of being read as 12. The range check matters where long is wider than 32 bits.
        if (used == text.size() && value >= INT32_MIN && value <= INT32_MAX) {
            return static_cast<int32_t>(value);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Takes the exact name or the decimal selector of a rail in kThresholdRails; anything else gives
// none, so an unlisted number does not reach the firmware.
std::optional<int32_t> railSelector(const std::string& text) {
    for (const int32_t selector : readings::kThresholdRails) {
        if (text == railName(selector) || text == std::to_string(selector)) {
            return selector;
        }
    }
    return std::nullopt;
}

// The same match for fans, by name or decimal number. The name alone is compared, without the
// "(fan 2)" that fanLabel adds.
std::optional<int32_t> fanNumber(const std::string& text) {
    for (const int32_t fan : readings::kThresholdFans) {
        if (text == fanName(fan) || text == std::to_string(fan)) {
            return fan;
        }
    }
    return std::nullopt;
}

int usage(const std::string& message) {
    return commandMisused("set-threshold", message);
}

// The usage messages in setTemperature and the help of set-threshold spell this number out, so
// they have to change with it.
constexpr int32_t kHottestLimit = 127;

// Finds the sensor, checks the limit, writes it and reads it back. Every return with a usage
// message comes before the write and leaves the firmware's limit as it was.
int setTemperature(const SetThreshold& request) {
    const readings::TemperatureSensor* sensor = nullptr;
    for (const readings::TemperatureSensor& s : readings::kTemperatureSensors) {
        if (request.which == s.name || request.which == std::to_string(s.number)) {
            sensor = &s;
        }
    }
    if (sensor == nullptr) {
        return usage("the temperature sensors are CPU (1) and MB (0)");
    }
    if (request.limits.size() != 1) {
        return usage("a temperature takes one limit: CELSIUS (0 to 127) or off");
    }
    // "off" becomes -1, the value temperatureRow shows as off. It cannot be typed as a number,
    // since the accepted range starts at 0.
    const std::optional<int64_t> celsius =
        request.limits[0] == "off" ? std::optional<int64_t>(-1)
                                   : programs::wholeNumberIn(request.limits[0], 0, kHottestLimit);
    if (!celsius) {
        return usage("the temperature limit is CELSIUS, a whole number from 0 to 127, or off");
    }
    const std::string what = "the " + std::string(sensor->name) + " temperature limit";
    errno = 0;
    if (SNTSetThermalThreshold(sensor->number, static_cast<int32_t>(*celsius), boardSession()) !=
        1) {
        return changeFailed(what, errno);
    }
    // The output comes from this second read, so it shows what the firmware holds and not merely
    // what was asked for.
    int32_t stored = 0;
    errno = 0;
    if (SNTGetThermalThreshold(sensor->number, &stored, boardSession()) != 1) {
        return readFailed(what + " back after the change", errno);
    }
    if (request.json) {
        printJsonLine({{"kind", "temperature"},
                       {"sensor", sensor->name},
                       {"celsius", stored < 0 ? Json() : Json(stored)}});
    } else {
        std::printf("%s%s", kTemperatureHeader, temperatureRow(*sensor, stored).c_str());
    }
    return 0;
}

// The rail or fan a set-threshold names, with what it takes.
struct LimitTarget {
    // Chooses between the rail and the fan form of each call, label and JSON key below.
    bool voltage = false;
    int32_t unit = 0;  // selector or fan number
    std::string name;
    const char* unitName = kMillivoltUnit;
    // What storedRaw and storableRange know the target by; the library's setters take `unit`
    // instead.
    uint32_t identifier = 0;
};

// What the firmware holds for the target now.
std::optional<ShownLimits> heldLimits(const LimitTarget& target) {
    // Empty when the read fails; setLimits then reports errno, so nothing here may run another
    // call after the read.
    return target.voltage ? readings::readRailLimits(target.unit, boardSession())
                          : readings::readFanLimits(target.unit, boardSession());
}

// The limits that `raw` bytes show as, as the firmware holds them.
ShownLimits limitsOfBytes(const LimitTarget& target, uint32_t first, uint32_t second,
                          uint32_t reference) {
    // The leading 1 is for checking switched on, the only state in which setLimits asks for this.
    // The reference matters to rails alone.
    const readings::RawLimits raw{1, first, second};
    return target.voltage ? readings::railLimits(target.unit, raw, reference)
                          : readings::fanLimits(target.unit, raw);
}

void printHeld(const LimitTarget& target, const std::string& kind, const ShownLimits& held,
               bool json) {
    if (json) {
        Json object{{"kind", kind}};
        // A rail is identified by its name and a fan by its number, which is why the fan gets a
        // "name" of its own below.
        object[target.voltage ? "rail" : "fan"] =
            target.voltage ? Json(railName(target.unit)) : Json(target.unit);
        if (!target.voltage) {
            object["name"] = fanName(target.unit);
        }
        object["unit"] = target.unitName;
        object["enabled"] = held.enabled;
        // With checking off, the object ends at "enabled": false and has no limit keys.
        if (held.enabled) {
            object[target.voltage ? "lower" : "alarm_below"] = limitJson(held.lower);
            object[target.voltage ? "upper" : "no_alarm"] = limitJson(held.upper);
            object["first"] = limitJson(held.first);
            object["second"] = limitJson(held.second);
        }
        printJsonLine(object);
        return;
    }
    std::fputs(target.voltage ? kRailHeader : kFanHeader, stdout);
    std::fputs((limitsRow(target.voltage ? railName(target.unit) : fanLabel(target.unit), held,
                          held.lower, held.upper, target.unitName) +
                "\n")
                   .c_str(),
               stdout);
}

// Works in the order target, limits, storable check, write, read back, compare. Nothing is written
// until both limits have passed, so a bad second limit does not leave the first one changed.
int setLimits(const SetThreshold& request) {
    LimitTarget target;
    target.voltage = request.kind == "voltage";
    if (target.voltage) {
        const std::optional<int32_t> selector = railSelector(request.which);
        if (!selector) {
            return usage("unknown rail " + request.which +
                         " (a selector 1, 2, 4, ... 512 or a name such as 12V)");
        }
        target.unit = *selector;
        target.name = railName(target.unit);
        target.identifier = readings::railIdentifier(target.unit);
    } else {
        const std::optional<int32_t> fan = fanNumber(request.which);
        if (!fan) {
            return usage("the fans are 0 (CPU), 1 (CPU2), 2 (CASE FAN) and 4 (FAN)");
        }
        target.unit = *fan;
        target.name = fanLabel(target.unit);
        target.unitName = kRpmUnit;
        target.identifier = readings::fanIdentifier(target.unit);
    }
    int32_t enable = 1;
    int32_t first = 0;
    int32_t second = 0;
    // "off" must stand alone, and both limits stay 0 then. A pair such as "off 500" fails the
    // number test and gets the usage message.
    if (request.limits.size() == 1 && request.limits[0] == "off") {
        enable = 0;
    } else if (request.limits.size() == 2 && wholeNumber(request.limits[0]) &&
               wholeNumber(request.limits[1])) {
        first = *wholeNumber(request.limits[0]);
        second = *wholeNumber(request.limits[1]);
    } else {
        return usage(std::string("a ") + request.kind + " takes FIRST SECOND (" +
                     (target.voltage ? "millivolts" : "rpm") + ") or off");
    }
    // The negative rails' bytes depend on the 3.3V rail's reading; reading the rail itself also
    // brings the library's own check up to date with it on the local board.
    uint32_t reference = 0;
    if (target.voltage && (target.unit == 2 || target.unit == 8)) {
        int32_t ignored = 0;
        // The reading and the result are dropped: the call is made for its effect on the library,
        // and boardReference alone decides whether the command goes on. Clearing errno comes after
        // it, so that its error is not reported for the reference.
        SNTMonitorVoltage(target.unit, &ignored, boardSession());
        errno = 0;
        const std::optional<uint32_t> read = readings::boardReference(boardSession());
        if (!read) {
            return readFailed("the 3.3V rail, which " + target.name + "'s limits depend on", errno);
        }
        reference = *read;
    }
    std::array<uint32_t, 2> bytes{};
    if (enable == 1) {
        const std::array<int32_t, 2> limits{first, second};
        for (size_t i = 0; i < limits.size(); ++i) {
            // Tests whether the firmware can keep the limit and remembers the raw form for the
            // comparison at the end. The setter itself is given the limits in millivolts or rpm,
            // not these bytes.
            const std::optional<uint32_t> raw =
                readings::storedRaw(target.identifier, limits[i], reference);
            if (raw) {
                bytes[i] = *raw;
                continue;
            }
            // For "fan 2 500 2000" the loop stops at 500, since a fan's limits run from 938 to
            // 240000 rpm, and the message names that limit and the range.
            std::string message = "the firmware cannot keep the limit " +
                                  std::to_string(limits[i]) + " " + target.unitName + " of " +
                                  target.name + ": ";
            if (const std::optional<readings::LimitStep> range =
                    readings::storableRange(target.identifier, reference)) {
                message += "it keeps " + std::to_string(range->lowest) + " to " +
                           std::to_string(range->highest) + " " + target.unitName;
            } else {
                message += "it keeps no limit";
            }
            // Zero is tried separately because it means no limit and can be storable although the
            // range starts above it.
            if (readings::storedRaw(target.identifier, 0, reference)) {
                message += ", or 0 for no limit";
            }
            return usage(message);
        }
    }
    errno = 0;
    const int32_t result =
        target.voltage ? SNTSetVoltageThreshold(target.unit, enable, first, second, boardSession())
                       : SNTSetFanThreshold(target.unit, enable, first, second, boardSession());
    if (result != 1) {
        return changeFailed("the limits of " + target.name, errno);
    }
    errno = 0;
    const std::optional<ShownLimits> held = heldLimits(target);
    if (!held) {
        return readFailed("the limits of " + target.name + " back after the change", errno);
    }
    // Printed before the comparison, because the message for a mismatch refers to the limits shown
    // above it.
    printHeld(target, request.kind, *held, request.json);
    const auto unread = [](const ShownLimit& limit) {
        return limit.state == ShownLimit::State::kNotRepresentable;
    };
    // Such limits would fail the comparison below although the setter succeeded, so this case has
    // to be handled first. The note goes to standard error and leaves the JSON line on standard
    // output intact.
    if (enable == 1 && remoteBoard() && (unread(held->first) || unread(held->second))) {
        // Over a session the bytes come back only as the getter reads them, and rail 32's
        // reading ignores its byte: the firmware took the limits, which cannot be read back.
        std::fprintf(stderr,
                     "sentrimctl: the firmware took the limits of %s; over a session they "
                     "cannot be read back, as every byte of it reads alike\n",
                     target.name.c_str());
        return 0;
    }
    // A limit is kept in raw steps and may read back as a slightly different number than the one
    // typed. Comparing with what the expected bytes show as accepts that rounding and still finds
    // another stored value. With checking off, only the enabled state counts.
    const bool holdsWhatWasSet =
        held->enabled == (enable == 1) &&
        (enable == 0 || *held == limitsOfBytes(target, bytes[0], bytes[1], reference));
    if (!holdsWhatWasSet) {
        return commandFailed("the firmware holds other limits for " + target.name +
                             " than the ones set (shown above)");
    }
    return 0;
}

// The parser admits three kinds only, so whatever is not a temperature here is a voltage or a fan.
int setThreshold(const SetThreshold& request) {
    return request.kind == "temperature" ? setTemperature(request) : setLimits(request);
}

}  // namespace

void addThresholdCommands(CLI::App& app, CommandAction& chosen) {
    // Shared, because the option and the action use the flag after this function has returned.
    // addJsonFlag also keeps its address for setEveryJsonFlag.
    auto json = std::make_shared<bool>(false);
    CLI::App* show = app.add_subcommand(
        "thresholds",
        "show every alarm limit of the firmware, each at the value where its alarm starts, with "
        "its state: a rail's lower and upper limit, the limit below which a fan alarms, a "
        "sensor's limit above which it alarms");
    addJsonFlag(*show, *json);
    // The callback runs during parsing and only stores the action. The flag is read when the
    // action runs, so a --json that is applied later still counts.
    show->callback([&chosen, json] { chosen = [json] { return showThresholds(*json); }; });

    auto request = std::make_shared<SetThreshold>();
    CLI::App* set = app.add_subcommand(
        "set-threshold",
        "set an alarm limit: voltage RAIL FIRST SECOND (millivolts) | fan FAN FIRST SECOND "
        "(rpm) | temperature CPU|MB CELSIUS (0 to 127); 'off' instead of the limits turns "
        "checking off. Prints the limits the firmware holds afterwards.");
    set->footer(std::string(readings::kLimitRoles) +
                "\nA fan's limit can be 938 to 240000 rpm; each rail has a range of its own, "
                "and a value\noutside it is refused with the range.");
    set->add_option("KIND", request->kind, "voltage, fan or temperature")
        ->required()
        ->check(programs::oneOf({"voltage", "fan", "temperature"}));
    set->add_option("WHICH", request->which,
                    "the rail (selector or name, such as 12V), the fan (0 CPU, 1 CPU2 - the "
                    "processor fan's second limits, 2 CASE FAN, 4 FAN) or the sensor")
        ->required();
    // A vector takes one or more words, which lets one option serve "off", a temperature and a
    // pair.
    set->add_option("LIMITS", request->limits, "the limits, or off")->required();
    addJsonFlag(*set, request->json);
    set->callback([&chosen, request] { chosen = [request] { return setThreshold(*request); }; });
}

}  // namespace sentrim::tools
