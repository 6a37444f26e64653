#include "board_report.h"

#include <cstdio>
#include <sstream>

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

std::string jsonNumber(const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

constexpr const char* kUnknownModel = "Unknown Disk";

std::string diskLine(size_t index, const DiskReading& disk) {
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
                         const std::vector<DiskReading>& disks) {
    std::ostringstream out;
    out << "Board at " << board.root << ": driver " << (board.driverVersion >> 16) << '.'
        << (board.driverVersion & 0xFFFF) << ", library " << board.libraryVersion
        << ", board clock " << board.boardClock.value_or("---") << '\n';
    out << "Temperatures\n";
    out << line("CPU", readings::temperatureText(r.cpuCelsius), "C");
    out << line("MB", readings::temperatureText(r.mbCelsius), "C");
    if (r.cpuCelsius) {
        out << "  thermal state " << r.thermalState << " (" << thermalStateText(r.thermalState)
            << ")\n";
    } else {
        out << "  thermal state ---\n";
    }
    out << "Fans\n";
    out << line("CPU", readings::fanText(r.cpuFanRpm), "RPM");
    out << line("CASE FAN", readings::fanText(r.caseFanRpm), "RPM");
    out << "Voltages\n";
    for (size_t i = 0; i < readings::kPanelRails.size(); ++i) {
        const readings::Rail& rail = readings::kPanelRails[i];
        out << line(rail.label, readings::voltageText(rail.selector, r.millivolts[i]), "V");
    }
    out << "Disks\n";
    if (disks.empty()) {
        out << "  none\n";
    }
    for (size_t i = 0; i < disks.size(); ++i) {
        out << diskLine(i, disks[i]);
    }
    return out.str();
}

std::string formatJson(const BoardIdentity& board, const readings::BoardReadings& r,
                       const std::vector<DiskReading>& disks, const std::string& timestamp) {
    const auto optional64 = [](const auto& value) {
        return value ? std::optional<int64_t>(*value) : std::nullopt;
    };
    std::ostringstream out;
    out << "{\"time\":\"" << timestamp << "\",\"driver_version\":" << board.driverVersion
        << ",\"board_clock\":"
        << (board.boardClock ? "\"" + *board.boardClock + "\"" : std::string("null"))
        << ",\"temperatures\":{\"CPU\":{\"celsius\":" << jsonNumber(optional64(r.cpuCelsius))
        << ",\"thermal_state\":"
        << (r.cpuCelsius ? std::to_string(r.thermalState) : std::string("null"))
        << "},\"MB\":{\"celsius\":" << jsonNumber(optional64(r.mbCelsius)) << "}}"
        << ",\"fans\":{\"CPU\":{\"rpm\":" << jsonNumber(optional64(r.cpuFanRpm))
        << "},\"CASE FAN\":{\"rpm\":" << jsonNumber(optional64(r.caseFanRpm)) << "}}"
        << ",\"voltages\":{";
    for (size_t i = 0; i < readings::kPanelRails.size(); ++i) {
        const readings::Rail& rail = readings::kPanelRails[i];
        const std::string text = readings::voltageText(rail.selector, r.millivolts[i]);
        out << (i == 0 ? "" : ",") << '"' << rail.label
            << "\":{\"volts\":" << (text == "---" ? "null" : text) << '}';
    }
    out << "},\"disks\":[";
    for (size_t i = 0; i < disks.size(); ++i) {
        out << (i == 0 ? "" : ",") << "{\"model\":" << jsonString(disks[i].model)
            << ",\"celsius\":" << jsonNumber(optional64(disks[i].celsius)) << '}';
    }
    out << "]}\n";
    return out.str();
}

std::string formatUnreachable(const BoardIdentity& board, const std::string& driverPath) {
    return "Board at " + board.root + ": unreachable, its driver at " + driverPath +
           " does not answer; trying again\n";
}

std::string formatUnreachableJson(const std::string& timestamp) {
    return "{\"time\":\"" + timestamp + "\",\"reachable\":false}\n";
}

}  // namespace sentrim::tools
