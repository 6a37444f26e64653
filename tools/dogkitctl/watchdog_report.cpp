/*
 * Turns a WatchdogReport into the text lines of dogkitctl status. reportLines takes the bit fields
 * of the configuration and flags words apart, names the numeric codes through the helpers above
 * it, and pads the names to one column. Stage and routing codes without a name become "unknown",
 * so an unexpected device value still gives a full report.
 */
#include "watchdog_report.h"

#include <cstdio>
#include <utility>

namespace sentrim::tools {

namespace {

bool bit(uint32_t word, int index) {
    return ((word >> index) & 1u) != 0;
}

const char* stageName(uint16_t stage) {
    switch (stage) {
        case 0:
            return "stopped";
        case 1:
            return "one";
        case 2:
            return "two";
        default:
            return "unknown";
    }
}

const char* routingName(uint32_t routing) {
    switch (routing) {
        case 0:
            return "interrupt";
        case 2:
            return "smi";
        case 3:
            return "none";
        default:
            return "unknown";
    }
}

std::string statusText(int32_t status) {
    // Negative means the status could not be read, which must stay distinct from 0, a clear
    // status.
    if (status < 0) {
        return "---";
    }
    return status != 0 ? "set" : "clear";
}

}  // namespace

std::string versionText(uint32_t version) {
    return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

std::vector<std::string> reportLines(const WatchdogReport& report) {
    // For example 0x5216 gives irq 5, routing 2 (smi), prescaler 1MHz, mode watchdog, output
    // enabled, locked yes and interrupt not connected.
    const uint16_t config = report.configuration;
    const std::pair<const char*, std::string> items[] = {
        {"driver", versionText(report.driverVersion)},
        {"library", versionText(report.libraryVersion)},
        {"stage", stageName(report.stage)},
        {"down-count", std::to_string(report.downCount)},
        {"preload1", std::to_string(report.preload1)},
        {"preload2", std::to_string(report.preload2)},
        {"prescaler", bit(config, 4) ? "1MHz" : "1kHz"},
        {"mode", bit(config, 3) ? "free-running" : "watchdog"},
        {"output", bit(config, 2) ? "enabled" : "disabled"},
        {"routing", routingName((config >> 8) & 3u)},
        {"irq", std::to_string((config >> 12) & 15u)},
        {"locked", bit(config, 1) ? "yes" : "no"},
        {"interrupt", bit(config, 5) ? "connected" : "not connected"},
        {"stage-one-status", statusText(report.stageOneStatus)},
        {"time-out-status", statusText(report.timeOutStatus)},
        {"buzzer", bit(report.flags, 2) ? "sounding" : "silent"},
    };
    std::vector<std::string> lines;
    for (const auto& [name, value] : items) {
        char line[128];
        // The longest name, stage-one-status, has 16 characters, so width 17 lines the values up;
        // a name over 17 would push its value out of the column.
        std::snprintf(line, sizeof line, "%-17s %s", name, value.c_str());
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace sentrim::tools
