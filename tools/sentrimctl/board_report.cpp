#include "board_report.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "reading_texts.h"

namespace sentrim::tools {

namespace {

std::string line(const char* label, const std::string& value, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "  %-12s %8s %s\n", label, value.c_str(),
                  value == "---" ? "" : unit);
    std::string result = text;
    // No trailing blanks after a failed reading.
    while (result.size() > 1 && result[result.size() - 2] == ' ') {
        result.erase(result.size() - 2, 1);
    }
    return result;
}

// A reading for JSON: its value, or null when it failed.
template <typename T>
nlohmann::ordered_json jsonValue(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// One object per line.
std::string jsonLine(const nlohmann::ordered_json& object) {
    // Model texts come from the disks; bytes that are not UTF-8 are replaced, never thrown on.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

constexpr const char* kUnknownModel = "Unknown Disk";

std::string diskLine(size_t index, const readings::DiskReading& disk) {
    const std::string label = "HDD" + std::to_string(index);
    const std::string temperature = readings::temperatureText(disk.celsius);
    char text[160];
    std::snprintf(text, sizeof text, "  %-12s %8s %-2s %s\n", label.c_str(), temperature.c_str(),
                  temperature == "---" ? "" : "C",
                  disk.model.empty() ? kUnknownModel : disk.model.c_str());
    return text;
}

}  // namespace

const char* thermalStateText(int32_t state) {
    return state == 0 ? "normal" : "processor hot";
}

std::string formatReport(const BoardIdentity& board, const readings::BoardReadings& r,
                         const std::vector<readings::DiskReading>& disks) {
    std::ostringstream out;
    if (board.remote.empty()) {
        out << "Board at " << board.root << ": driver " << (board.driverVersion >> 16) << '.'
            << (board.driverVersion & 0xFFFF) << ", library " << board.libraryVersion
            << ", board clock " << board.boardClock.value_or("---") << '\n';
    } else {
        out << "Board at " << board.remote << " (remote)\n";
    }
    out << "Temperatures\n";
    out << line("CPU", readings::temperatureText(r.cpuCelsius), "C");
    out << line("MB", readings::temperatureText(r.mbCelsius), "C");
    if (!board.remote.empty()) {
        // The thermal state does not travel over a session.
    } else if (r.cpuCelsius) {
        out << "  thermal state " << r.thermalState << " (" << thermalStateText(r.thermalState)
            << ")\n";
    } else {
        out << "  thermal state ---\n";
    }
    out << "Fans\n";
    out << line("CPU", readings::fanText(r.cpuFanRpm), readings::kRpmUnit);
    out << line("CASE FAN", readings::fanText(r.caseFanRpm), readings::kRpmUnit);
    out << "Voltages\n";
    for (size_t i = 0; i < readings::kPanelRails.size(); ++i) {
        const readings::Rail& rail = readings::kPanelRails[i];
        out << line(rail.label, readings::voltageText(rail.selector, r.millivolts[i]), "V");
    }
    out << "Disks\n";
    if (!board.remote.empty()) {
        out << "  not available through the monitoring server\n";
    } else if (disks.empty()) {
        out << "  none\n";
    }
    for (size_t i = 0; i < disks.size(); ++i) {
        out << diskLine(i, disks[i]);
    }
    return out.str();
}

std::string formatJson(const BoardIdentity& board, const readings::BoardReadings& r,
                       const std::vector<readings::DiskReading>& disks,
                       const std::string& timestamp) {
    using Json = nlohmann::ordered_json;
    Json cpu = {{"celsius", jsonValue(r.cpuCelsius)}};
    cpu["thermal_state"] =
        r.cpuCelsius && board.remote.empty() ? Json(r.thermalState) : Json(nullptr);
    Json voltages = Json::object();
    for (size_t i = 0; i < readings::kPanelRails.size(); ++i) {
        const readings::Rail& rail = readings::kPanelRails[i];
        const std::optional<int32_t>& millivolts = r.millivolts[i];
        // Volts to the millivolt, as the panel's conversion gives them.
        voltages[rail.label] = {
            {"volts",
             millivolts
                 ? Json(std::round(readings::volts(rail.selector, *millivolts) * 1000) / 1000)
                 : Json(nullptr)}};
    }
    Json diskArray = Json::array();
    for (const readings::DiskReading& disk : disks) {
        diskArray.push_back({{"model", disk.model}, {"celsius", jsonValue(disk.celsius)}});
    }
    Json object;
    object["time"] = timestamp;
    if (board.remote.empty()) {
        object["driver_version"] = board.driverVersion;
    } else {
        object["remote"] = board.remote;
    }
    object["board_clock"] = jsonValue(board.boardClock);
    object["temperatures"] = {{"CPU", cpu}, {"MB", {{"celsius", jsonValue(r.mbCelsius)}}}};
    object["fans"] = {{"CPU", {{"rpm", jsonValue(r.cpuFanRpm)}}},
                      {"CASE FAN", {{"rpm", jsonValue(r.caseFanRpm)}}}};
    object["voltages"] = std::move(voltages);
    // A remote board's disks are not read: null, unlike a local board without disks ([]).
    object["disks"] = board.remote.empty() ? std::move(diskArray) : Json(nullptr);
    return jsonLine(object);
}

std::string formatUnreachable(const BoardIdentity& board, const std::string& driverPath) {
    return "Board at " + board.root + ": unreachable, its driver at " + driverPath +
           " does not answer; trying again\n";
}

std::string formatUnreachableJson(const std::string& timestamp) {
    return jsonLine({{"time", timestamp}, {"reachable", false}});
}

}  // namespace sentrim::tools
