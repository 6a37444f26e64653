#include "threshold_commands.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "argument_checks.h"
#include "board_session.h"
#include "board_thresholds.h"
#include "kbio_api.h"
#include "snt_api.h"

namespace sentrim::tools {

namespace {

using Json = nlohmann::ordered_json;

using readings::Limits;
using readings::railName;

std::string limitsText(const Limits& limits, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "%-3s %8d %-3s %8d %s", limits.enable == 1 ? "on" : "off",
                  limits.first, unit, limits.second, unit);
    return text;
}

Json limitsJson(const Limits& limits) {
    return {{"enabled", limits.enable == 1}, {"first", limits.first}, {"second", limits.second}};
}

int showThresholds(bool json) {
    errno = 0;
    const readings::BoardThresholds thresholds = readings::readThresholds(boardSession());
    if (!thresholds.anyRead()) {
        return readFailed("the thresholds", errno);
    }
    Json voltages = Json::array();
    Json fans = Json::array();
    Json temperatures = Json::array();
    std::string text = "Voltages          check  first         second\n";
    for (size_t i = 0; i < readings::kThresholdRails.size(); ++i) {
        const int32_t selector = readings::kThresholdRails[i];
        const std::optional<Limits>& limits = thresholds.rails[i];
        char line[160];
        std::snprintf(line, sizeof line, "  %-15s %s\n", railName(selector).c_str(),
                      limits ? limitsText(*limits, "mV").c_str() : "---");
        text += line;
        Json entry = {{"selector", selector}, {"name", railName(selector)}};
        entry["millivolts"] = limits ? limitsJson(*limits) : Json(nullptr);
        voltages.push_back(entry);
    }
    text += "Fans              check  first         second\n";
    for (size_t i = 0; i < readings::kThresholdFans.size(); ++i) {
        const int32_t fan = readings::kThresholdFans[i];
        const std::optional<Limits>& limits = thresholds.fans[i];
        char line[160];
        std::snprintf(line, sizeof line, "  fan %-11d %s\n", fan,
                      limits ? limitsText(*limits, "rpm").c_str() : "---");
        text += line;
        Json entry = {{"fan", fan}};
        entry["rpm"] = limits ? limitsJson(*limits) : Json(nullptr);
        fans.push_back(entry);
    }
    text += "Temperatures      limit\n";
    for (size_t i = 0; i < readings::kTemperatureSensors.size(); ++i) {
        const readings::TemperatureSensor& sensor = readings::kTemperatureSensors[i];
        const std::optional<int32_t>& threshold = thresholds.temperatures[i];
        const std::string limit = !threshold         ? "---"
                                  : *threshold == -1 ? "off"
                                                     : std::to_string(*threshold) + " C";
        text += "  " + std::string(sensor.name) +
                std::string(16 - std::string(sensor.name).size(), ' ') + limit + "\n";
        Json entry = {{"sensor", sensor.number}, {"name", sensor.name}};
        entry["celsius"] = threshold && *threshold != -1 ? Json(*threshold) : Json(nullptr);
        entry["enabled"] = threshold ? Json(*threshold != -1) : Json(nullptr);
        temperatures.push_back(entry);
    }
    if (json) {
        printJsonLine({{"voltages", voltages}, {"fans", fans}, {"temperatures", temperatures}});
    } else {
        std::fputs(text.c_str(), stdout);
    }
    return 0;
}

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
        const long value = std::stol(text, &used, 0);
        if (used == text.size() && value >= INT32_MIN && value <= INT32_MAX) {
            return static_cast<int32_t>(value);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<int32_t> railSelector(const std::string& text) {
    for (const int32_t selector : readings::kThresholdRails) {
        if (text == railName(selector) || text == std::to_string(selector)) {
            return selector;
        }
    }
    return std::nullopt;
}

int usage(const std::string& message) {
    return commandMisused("set-threshold", message);
}

constexpr int32_t kHottestLimit = 127;
constexpr uint32_t kFanIdentifierBase = 0x40000000;
constexpr uint32_t kRailIdentifierBase = 0x80000000;
constexpr int32_t kPhysicalToRaw = 0;
constexpr int32_t kRawToPhysical = 1;
constexpr uint32_t kLargestRaw = 255;

// The raw byte the firmware keeps for `limit`, through the library's own conversion (which
// uses this process's voltage reference for the negative rails, as the library's check does);
// empty when the byte cannot hold it: above 255, or a limit other than 0 that converts to 0.
std::optional<uint32_t> rawLimit(uint32_t identifier, int32_t limit) {
    int32_t converted = 0;
    KBIO_TransrateBiosParameterToRaw(identifier, limit, &converted, kPhysicalToRaw);
    const auto raw = static_cast<uint32_t>(converted);
    if (raw > kLargestRaw || (limit != 0 && raw == 0)) {
        return std::nullopt;
    }
    return raw;
}

// The limit as the monitoring API reads back the raw byte kept for `limit`.
int32_t readBackOf(uint32_t identifier, uint32_t raw) {
    int32_t physical = 0;
    KBIO_TransrateBiosParameterToRaw(identifier, static_cast<int32_t>(raw), &physical,
                                     kRawToPhysical);
    return physical;
}

std::string sensorLine(const readings::TemperatureSensor& sensor, int32_t threshold) {
    const std::string limit = threshold == -1 ? "off" : std::to_string(threshold) + " C";
    return "  " + std::string(sensor.name) +
           std::string(16 - std::string(sensor.name).size(), ' ') + limit + "\n";
}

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
        std::printf("Temperatures      limit\n%s", sensorLine(*sensor, stored).c_str());
    }
    return 0;
}

int setThreshold(const SetThreshold& request) {
    if (request.kind == "temperature") {
        return setTemperature(request);
    }
    const bool voltage = request.kind == "voltage";
    std::optional<int32_t> unit;
    if (voltage) {
        unit = railSelector(request.which);
        if (!unit) {
            return usage("unknown rail " + request.which +
                         " (a selector 1, 2, 4, ... 512 or a name such as 12V)");
        }
    } else {
        unit = wholeNumber(request.which);
        if (!unit || (*unit != 0 && *unit != 1 && *unit != 2 && *unit != 4)) {
            return usage("the fans are 0, 1, 2 and 4");
        }
    }
    const char* unitName = voltage ? "mV" : "rpm";
    const uint32_t identifier =
        (voltage ? kRailIdentifierBase : kFanIdentifierBase) + static_cast<uint32_t>(*unit);
    const std::string name = voltage ? railName(*unit) : "fan " + request.which;
    int32_t enable = 1;
    int32_t first = 0;
    int32_t second = 0;
    if (request.limits.size() == 1 && request.limits[0] == "off") {
        enable = 0;
    } else if (request.limits.size() == 2 && wholeNumber(request.limits[0]) &&
               wholeNumber(request.limits[1])) {
        first = *wholeNumber(request.limits[0]);
        second = *wholeNumber(request.limits[1]);
    } else {
        return usage(std::string("a ") + request.kind + " takes FIRST SECOND (" +
                     (voltage ? "millivolts" : "rpm") + ") or off");
    }
    std::optional<uint32_t> firstRaw;
    std::optional<uint32_t> secondRaw;
    if (enable == 1) {
        firstRaw = rawLimit(identifier, first);
        secondRaw = rawLimit(identifier, second);
        for (const auto& [limit, raw] :
             {std::pair{first, firstRaw}, std::pair{second, secondRaw}}) {
            if (!raw) {
                return usage("the firmware cannot keep the limit " + std::to_string(limit) + " " +
                             unitName + " of " + name +
                             ": it stores each limit as one byte, which this value does not fit");
            }
        }
    }
    errno = 0;
    const int32_t result =
        voltage ? SNTSetVoltageThreshold(*unit, enable, first, second, boardSession())
                : SNTSetFanThreshold(*unit, enable, first, second, boardSession());
    if (result != 1) {
        return changeFailed("the limits of " + name, errno);
    }
    // What the firmware holds now, as the monitoring API reads it back.
    Limits stored;
    errno = 0;
    const int32_t read = voltage ? SNTGetVoltageThreshold(*unit, &stored.enable, &stored.first,
                                                          &stored.second, boardSession())
                                 : SNTGetFanThreshold(*unit, &stored.enable, &stored.first,
                                                      &stored.second, boardSession());
    if (read != 1) {
        return readFailed("the limits of " + name + " back after the change", errno);
    }
    // The API reads a raw byte back on the readings' scale, which is not the inverse of the
    // limits' scale: when it gives exactly what the bytes of the limits set read back as, the
    // firmware holds the limits set, and they are shown as the user gave them.
    const bool holdsWhatWasSet =
        stored.enable == enable &&
        (enable == 0 || (stored.first == readBackOf(identifier, *firstRaw) &&
                         stored.second == readBackOf(identifier, *secondRaw)));
    const Limits shown = holdsWhatWasSet && enable == 1 ? Limits{1, first, second} : stored;
    if (request.json) {
        Json object{{"kind", request.kind}};
        object[voltage ? "rail" : "fan"] = voltage ? Json(railName(*unit)) : Json(*unit);
        object["enabled"] = shown.enable == 1;
        if (shown.enable == 1) {
            object["first"] = shown.first;
            object["second"] = shown.second;
        }
        printJsonLine(object);
    } else {
        std::printf("%s          check  first         second\n", voltage ? "Voltages" : "Fans    ");
        char line[160];
        std::snprintf(line, sizeof line, voltage ? "  %-15s %s\n" : "  fan %-11s %s\n",
                      voltage ? name.c_str() : request.which.c_str(),
                      limitsText(shown, unitName).c_str());
        std::fputs(line, stdout);
    }
    if (!holdsWhatWasSet) {
        return commandFailed("the firmware holds other limits for " + name +
                             " than the ones set (shown above)");
    }
    return 0;
}

}  // namespace

void addThresholdCommands(CLI::App& app, CommandAction& chosen) {
    auto json = std::make_shared<bool>(false);
    CLI::App* show = app.add_subcommand(
        "thresholds", "show every alarm limit of the firmware in physical units with its state");
    addJsonFlag(*show, *json);
    show->callback([&chosen, json] { chosen = [json] { return showThresholds(*json); }; });

    auto request = std::make_shared<SetThreshold>();
    CLI::App* set = app.add_subcommand(
        "set-threshold",
        "set an alarm limit: voltage RAIL FIRST SECOND (millivolts) | fan N FIRST SECOND (rpm) "
        "| temperature CPU|MB CELSIUS (0 to 127); 'off' instead of the limits turns checking "
        "off. Prints the limits the firmware holds afterwards");
    set->add_option("KIND", request->kind, "voltage, fan or temperature")
        ->required()
        ->check(programs::oneOf({"voltage", "fan", "temperature"}));
    set->add_option("WHICH", request->which, "the rail (selector or name), fan or sensor")
        ->required();
    set->add_option("LIMITS", request->limits, "the limits, or off")->required();
    addJsonFlag(*set, request->json);
    set->callback([&chosen, request] { chosen = [request] { return setThreshold(*request); }; });
}

}  // namespace sentrim::tools
