#include "threshold_commands.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board_session.h"
#include "board_thresholds.h"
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
    const readings::BoardThresholds thresholds = readings::readThresholds(boardSession());
    if (!thresholds.anyRead()) {
        return commandFailed("cannot read the thresholds: the board's firmware does not answer");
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

int setThreshold(const SetThreshold& request) {
    if (request.kind == "temperature") {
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
        const std::optional<int32_t> celsius = request.limits[0] == "off"
                                                   ? std::optional<int32_t>(-1)
                                                   : wholeNumber(request.limits[0]);
        if (!celsius) {
            return usage("the temperature limit is CELSIUS (0 to 127) or off");
        }
        if (SNTSetThermalThreshold(sensor->number, *celsius, boardSession()) != 1) {
            return commandFailed("the " + std::string(sensor->name) +
                                 " temperature limit was refused: it takes 0 to 127 C or off, "
                                 "and the board must answer");
        }
        if (request.json) {
            printJsonLine({{"kind", "temperature"},
                           {"sensor", sensor->name},
                           {"celsius", *celsius < 0 ? Json() : Json(*celsius)}});
        }
        return 0;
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
    const int32_t result =
        voltage ? SNTSetVoltageThreshold(*unit, enable, first, second, boardSession())
                : SNTSetFanThreshold(*unit, enable, first, second, boardSession());
    if (result != 1) {
        const std::string name = voltage ? railName(*unit) : "fan " + request.which;
        return commandFailed("the limits of " + name +
                             " were refused: a limit the firmware cannot store (it keeps each "
                             "as one byte), or the board did not answer");
    }
    if (request.json) {
        Json object{{"kind", request.kind}};
        object[voltage ? "rail" : "fan"] = voltage ? Json(railName(*unit)) : Json(*unit);
        object["enabled"] = enable == 1;
        if (enable == 1) {
            object["first"] = first;
            object["second"] = second;
        }
        printJsonLine(object);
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
        "| temperature CPU|MB CELSIUS; 'off' instead of the limits turns checking off");
    set->add_option("kind", request->kind, "voltage, fan or temperature")
        ->required()
        ->check(CLI::IsMember({"voltage", "fan", "temperature"}));
    set->add_option("which", request->which, "the rail (selector or name), fan or sensor")
        ->required();
    set->add_option("limits", request->limits, "the limits, or off")->required();
    addJsonFlag(*set, request->json);
    set->callback([&chosen, request] { chosen = [request] { return setThreshold(*request); }; });
}

}  // namespace sentrim::tools
