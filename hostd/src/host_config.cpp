#include "host_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "sysfs_files.h"

namespace sentrim::hostd {

namespace {

using nlohmann::json;

constexpr size_t kLargestFile = 1 << 20;

bool parseChoice(const std::string& key, const json& value, ChannelChoice& choice,
                 std::string& error) {
    if (value.is_null() || (value.is_string() && value.get<std::string>() == "none")) {
        choice.channel.reset();
        return true;
    }
    if (value.is_string()) {
        choice.channel = value.get<std::string>();
        return true;
    }
    if (!value.is_object()) {
        error = "sensors." + key + ": a channel, \"none\" or {\"channel\", \"multiplier\"}";
        return false;
    }
    for (const auto& [item, itemValue] : value.items()) {
        if (item == "channel" && itemValue.is_string()) {
            choice.channel = itemValue.get<std::string>();
        } else if (item == "multiplier" && itemValue.is_number() &&
                   std::isfinite(itemValue.get<double>()) && itemValue.get<double>() != 0) {
            choice.multiplier = itemValue.get<double>();
        } else {
            error = "sensors." + key + "." + item + ": not a channel text or a non-zero multiplier";
            return false;
        }
    }
    if (!choice.channel) {
        error = "sensors." + key + ": no channel";
        return false;
    }
    return true;
}

bool parseAllow(const json& allow, Permissions& permissions, std::string& error) {
    if (!allow.is_object()) {
        error = "allow: an object of true or false";
        return false;
    }
    const std::map<std::string, bool Permissions::*> names = {
        {"port-writes", &Permissions::portWrites},
        {"cmos-writes", &Permissions::cmosWrites},
        {"power-off", &Permissions::powerOff},
        {"power-management", &Permissions::powerManagement},
        {"physical-memory-writes", &Permissions::physicalMemoryWrites}};
    for (const auto& [key, value] : allow.items()) {
        const auto it = names.find(key);
        if (it == names.end() || !value.is_boolean()) {
            error = "allow." + key + ": unknown, or not true or false";
            return false;
        }
        permissions.*(it->second) = value.get<bool>();
    }
    return true;
}

bool parseDisks(const json& value, std::vector<std::string>& disks, std::string& error) {
    if (!value.is_array()) {
        error = "disks: a list of device paths";
        return false;
    }
    for (const json& path : value) {
        if (!path.is_string() || path.get<std::string>().rfind('/', 0) != 0) {
            error = "disks: every entry must be an absolute device path";
            return false;
        }
        disks.push_back(path.get<std::string>());
    }
    return true;
}

}  // namespace

bool parseHostConfig(const std::string& text, HostConfig& config, std::string& error) {
    // The keys of each object being read, from the outermost: a key given twice would have the
    // parser keep its last value unseen ({"power-off": false, "power-off": true}).
    std::vector<std::set<std::string>> objects;
    std::optional<std::string> repeated;
    const json document = json::parse(
        text,
        [&](int, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::object_start) {
                objects.emplace_back();
            } else if (event == json::parse_event_t::object_end && !objects.empty()) {
                objects.pop_back();
            } else if (event == json::parse_event_t::key && !objects.empty() &&
                       !objects.back().insert(parsed.get<std::string>()).second && !repeated) {
                repeated = parsed.get<std::string>();
            }
            return true;
        },
        false);
    if (document.is_discarded() || !document.is_object()) {
        error = "not a JSON object";
        return false;
    }
    if (repeated) {
        error = *repeated + ": given twice in one object";
        return false;
    }
    HostConfig parsed;
    for (const auto& [key, value] : document.items()) {
        if (key == "sensors" && value.is_object()) {
            for (const auto& [reading, choice] : value.items()) {
                if (findSlot(reading) == nullptr) {
                    error = "sensors." + reading + ": no such reading";
                    return false;
                }
                if (!parseChoice(reading, choice, parsed.sensors[reading], error)) {
                    return false;
                }
            }
        } else if (key == "allow") {
            if (!parseAllow(value, parsed.permissions, error)) {
                return false;
            }
        } else if (key == "disks") {
            if (!parseDisks(value, parsed.disks.emplace(), error)) {
                return false;
            }
        } else if (key == "socket-group" && value.is_string()) {
            parsed.socketGroup = value.get<std::string>();
        } else if (key == "state-directory" && value.is_string() &&
                   !value.get<std::string>().empty()) {
            parsed.stateDirectory = value.get<std::string>();
        } else if (key == "watchdog" && value.is_string() &&
                   value.get<std::string>().starts_with('/')) {
            parsed.watchdog = value.get<std::string>();
        } else if (key == "kernel-check-interval") {
            if (!value.is_number_integer() || value.get<int64_t>() < 1 ||
                value.get<int64_t>() > kLongestKernelCheckInterval.count()) {
                error = key + ": a whole number of seconds from 1 to " +
                        std::to_string(kLongestKernelCheckInterval.count());
                return false;
            }
            parsed.kernelCheckInterval = std::chrono::seconds(value.get<int64_t>());
        } else {
            error = key + ": unknown key, or a value of the wrong kind";
            return false;
        }
    }
    config = std::move(parsed);
    return true;
}

bool loadHostConfig(const std::string& path, HostConfig& config, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a readable regular file";
        return false;
    }
    const auto bytes = readAttributeBytes(path, kLargestFile + 1);
    if (!bytes) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (bytes->size() > kLargestFile) {
        error = path + ": larger than 1 MiB";
        return false;
    }
    if (!parseHostConfig(std::string(bytes->begin(), bytes->end()), config, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

SensorMapping configuredMapping(const std::vector<HwmonChip>& chips, const HostConfig& config,
                                std::vector<std::string>& problems) {
    SensorMapping mapping = automaticMapping(chips);
    for (const auto& [key, choice] : config.sensors) {
        const ReadingSlot& slot = *findSlot(key);
        const SlotKey slotKey{slot.kind, slot.id};
        mapping.erase(slotKey);
        if (!choice.channel) {
            continue;
        }
        std::string error;
        std::optional<ChannelBinding> binding = findChannel(chips, slot, *choice.channel, error);
        if (!binding) {
            problems.push_back(error);
            continue;
        }
        binding->multiplier = choice.multiplier;
        mapping[slotKey] = *binding;
    }
    return mapping;
}

}  // namespace sentrim::hostd
