#include "hwmon_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <tuple>

#include "sysfs_files.h"

namespace sentrim::hostd {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<unsigned> numberAfter(const std::string& text, size_t start, size_t& end) {
    unsigned value = 0;
    const auto [stop, error] =
        std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc() || stop == text.data() + start) {
        return std::nullopt;
    }
    end = static_cast<size_t>(stop - text.data());
    return value;
}

// "temp1_input" -> (temperature, 1); nullopt for any other file.
std::optional<std::pair<ChannelType, unsigned>> inputFile(const std::string& file) {
    static constexpr ChannelType kTypes[] = {ChannelType::kTemperature, ChannelType::kFan,
                                             ChannelType::kVoltage};
    for (ChannelType type : kTypes) {
        const std::string prefix = channelPrefix(type);
        if (file.rfind(prefix, 0) != 0) {
            continue;
        }
        size_t end = 0;
        const std::optional<unsigned> number = numberAfter(file, prefix.size(), end);
        if (number && file.substr(end) == "_input") {
            return std::make_pair(type, *number);
        }
    }
    return std::nullopt;
}

int orderOf(const std::string& id) {
    size_t end = 0;
    return numberAfter(id, 5, end).value_or(0);
}

}  // namespace

const char* channelPrefix(ChannelType type) {
    switch (type) {
        case ChannelType::kTemperature:
            return "temp";
        case ChannelType::kFan:
            return "fan";
        case ChannelType::kVoltage:
            return "in";
    }
    return "";
}

std::string HwmonChannel::name() const {
    return channelPrefix(type) + std::to_string(number);
}

std::vector<HwmonChip> scanHwmon(const std::string& sysfsRoot) {
    const std::string classPath = sysfsRoot + "/class/hwmon";
    std::vector<HwmonChip> chips;
    for (const std::string& id : directoryNames(classPath)) {
        if (id.rfind("hwmon", 0) != 0) {
            continue;
        }
        std::string folder = classPath + "/" + id;
        if (!isFile(folder + "/name") && isFile(folder + "/device/name")) {
            folder += "/device";
        }
        HwmonChip chip;
        chip.id = id;
        chip.name = readAttributeText(folder + "/name").value_or("?");
        for (const std::string& file : directoryNames(folder)) {
            const auto channel = inputFile(file);
            if (!channel) {
                continue;
            }
            HwmonChannel found;
            found.type = channel->first;
            found.number = channel->second;
            const std::string stem = folder + "/" + found.name();
            found.inputPath = stem + "_input";
            found.label = readAttributeText(stem + "_label").value_or("");
            if (isFile(stem + "_alarm")) {
                found.alarmPath = stem + "_alarm";
            }
            chip.channels.push_back(found);
        }
        std::sort(chip.channels.begin(), chip.channels.end(),
                  [](const HwmonChannel& a, const HwmonChannel& b) {
                      return std::tie(a.type, a.number) < std::tie(b.type, b.number);
                  });
        chips.push_back(std::move(chip));
    }
    std::stable_sort(chips.begin(), chips.end(), [](const HwmonChip& a, const HwmonChip& b) {
        return orderOf(a.id) < orderOf(b.id);
    });
    return chips;
}

}  // namespace sentrim::hostd
