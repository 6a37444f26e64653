/*
 * Turns the words of a sensor command into one call on the sensor model. The arguments are parsed
 * up front into shared variables, then each verb checks that its own form was matched before
 * acting. A well-formed command for an identifier the model rejects gets a specific message;
 * anything malformed falls through to the usage text.
 */
#include "sensor_commands.h"

#include <optional>

namespace sentrim::sim {

namespace {

// Always assigns the kind, with thermal as the fallback for an unknown or missing word, so the
// caller must rely on the return value and not on the kind.
bool sensorKind(const std::vector<std::string>& w, size_t index, board::SensorKind& kind) {
    const std::string word = index < w.size() ? w[index] : "";
    kind = word == "fan"    ? board::SensorKind::kFan
           : word == "volt" ? board::SensorKind::kVoltage
                            : board::SensorKind::kThermal;
    return word == "thermal" || word == "fan" || word == "volt";
}

// An empty value means that the reading has no physical value to show, and is printed as the word
// failed.
std::string shown(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string("failed");
}

}  // namespace

board::CommandResult executeSensorCommand(Sensors& sensors, const std::vector<std::string>& w) {
    int64_t id = 0, number = 0;
    const std::string verb = w.size() > 1 ? w[1] : "";
    if (verb == "show" && w.size() == 2) {
        board::CommandResult result;
        // The processor's sensor, 1, is listed ahead of the main board's, 0.
        for (uint32_t sensor : {1u, 0u}) {
            result.lines.push_back("thermal " + std::to_string(sensor) + " " +
                                   shown(sensors.shownCelsius(sensor)) + " C");
        }
        for (uint32_t fan = 0; fan <= 4; ++fan) {
            result.lines.push_back("fan " + std::to_string(fan) + " " +
                                   shown(sensors.shownRpm(fan)) + " rpm");
        }
        // Selectors are single bits, so doubling from 1 to 2048 visits the twelve rails.
        for (uint32_t selector = 1; selector <= 2048; selector <<= 1) {
            result.lines.push_back("volt " + std::to_string(selector) + " " +
                                   shown(sensors.shownMillivolts(selector)) + " mV");
        }
        return result;
    }
    // Matches the form VERB ID VALUE with exactly four words. For the forms that start with a
    // kind, word 2 is not a number, so this is false and the number is parsed again from its other
    // position below.
    const bool numbers = board::numberArgument(w, 2, 0, 0xFFFFFFFF, id) &&
                         board::numberArgument(w, 3, -0x80000000LL, 0xFFFFFFFF, number) &&
                         w.size() == 4;
    const auto i = static_cast<uint32_t>(id);
    const int physical = static_cast<int>(number);
    if (verb == "temp" && numbers) {
        return sensors.setTemperature(i, physical) ? board::CommandResult{}
                                                   : board::commandFailure("no such sensor");
    }
    if (verb == "fan" && numbers) {
        return sensors.setFanRpm(i, physical) ? board::CommandResult{}
                                              : board::commandFailure("no such fan");
    }
    if (verb == "volt" && numbers) {
        return sensors.setMillivolts(i, physical) ? board::CommandResult{}
                                                  : board::commandFailure("no such rail");
    }
    board::SensorKind kind;
    // Here the identifier is word 3, after the kind, and overwrites what the earlier attempt left
    // in id. The narrowed copy t must therefore be taken after this line.
    const bool target = sensorKind(w, 2, kind) && board::numberArgument(w, 3, 0, 0xFFFFFFFF, id);
    const auto t = static_cast<uint32_t>(id);
    // The range covers both signed and unsigned spellings of a 32-bit word: -1 and 4294967295 both
    // become 0xFFFFFFFF in the cast below.
    if (verb == "raw" && target && w.size() == 5 &&
        board::numberArgument(w, 4, -0x80000000LL, 0xFFFFFFFF, number)) {
        return sensors.setRaw(kind, t, static_cast<uint32_t>(number))
                   ? board::CommandResult{}
                   : board::commandFailure("no such reading");
    }
    // Only the exact words on and off are accepted, so a misspelling gives the usage text and does
    // not count as off.
    if (verb == "refuse" && target && w.size() == 5 && (w[4] == "on" || w[4] == "off")) {
        return sensors.setRefused(kind, t, w[4] == "on") ? board::CommandResult{}
                                                         : board::commandFailure("no such reading");
    }
    if (verb == "clear" && target && w.size() == 4) {
        return sensors.clearOverride(kind, t) ? board::CommandResult{}
                                              : board::commandFailure("no such reading");
    }
    return board::commandFailure(
        "usage: sensor show | sensor temp SENSOR CELSIUS | sensor fan FAN RPM | "
        "sensor volt SELECTOR MILLIVOLTS | sensor raw KIND ID RAW | sensor refuse KIND ID on|off | "
        "sensor clear KIND ID   (KIND: thermal, fan, volt; FAN: driver fan 0-4)");
}

}  // namespace sentrim::sim
