/*
 * Chooses which hardware-monitor channel feeds each board reading. automaticMapping() runs four
 * independent rule sets over the chips and fills a map keyed by sensor kind and number; a reading
 * with no fitting channel simply gets no entry. findChannel() instead resolves one configured
 * CHIP/CHANNEL choice for a slot and reports why it cannot. In both, the order of the chip list
 * matters, since an earlier chip is preferred among those that fit equally well.
 */
#include "sensor_mapping.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace sentrim::hostd {

namespace {

using sentrim::board::SensorKind;

// Matched as prefixes, so "nct6" covers nct6775 and every other name that begins with it; the
// names in the next list must match in full.
const std::vector<std::string> kBoardChipPrefixes = {"nct6",  "it86",     "it87",    "f718",
                                                     "f8000", "f71858",   "w836",    "w837",
                                                     "asus",  "dell_smm", "thinkpad"};
const std::vector<std::string> kProcessorChips = {"coretemp",    "k10temp", "zenpower",
                                                  "cpu_thermal", "k8temp",  "via_cputemp"};

// The lambda takes unsigned char because tolower() is undefined for negative values other than
// EOF, which a plain char above 0x7F can give.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isBoardChip(const HwmonChip& chip) {
    return std::any_of(kBoardChipPrefixes.begin(), kBoardChipPrefixes.end(),
                       [&](const std::string& prefix) { return chip.name.rfind(prefix, 0) == 0; });
}

bool isProcessorChip(const HwmonChip& chip) {
    return std::find(kProcessorChips.begin(), kProcessorChips.end(), chip.name) !=
           kProcessorChips.end();
}

ChannelBinding bind(const HwmonChip& chip, const HwmonChannel& channel) {
    return {.chipId = chip.id, .chipName = chip.name, .channel = channel};
}

// The first channel of `type` on `chip` whose label (case ignored) is one of `labels`.
const HwmonChannel* labelled(const HwmonChip& chip, ChannelType type,
                             const std::vector<std::string>& labels) {
    // The labels are tried in order and outrank the channels' order: with {"Tdie", "Tctl"}, Tdie
    // is chosen even when the chip lists Tctl first. The pointer returned points into the chip's
    // own list and lasts no longer than that.
    for (const std::string& wanted : labels) {
        for (const HwmonChannel& channel : chip.channels) {
            if (channel.type == type && lower(channel.label) == lower(wanted)) {
                return &channel;
            }
        }
    }
    return nullptr;
}

const HwmonChannel* numbered(const HwmonChip& chip, ChannelType type, unsigned number) {
    for (const HwmonChannel& channel : chip.channels) {
        if (channel.type == type && channel.number == number) {
            return &channel;
        }
    }
    return nullptr;
}

// Tries the drivers with known labels first, in the order of the rules, so a coretemp package
// reading wins over a k10temp one wherever the chips stand in the list.
void mapProcessorTemperature(const std::vector<HwmonChip>& chips, SensorMapping& mapping) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rules = {
        {"coretemp", {"Package id 0"}},
        {"k10temp", {"Tdie", "Tctl"}},
        {"zenpower", {"Tdie", "Tctl"}}};
    for (const auto& [driver, labels] : rules) {
        for (const HwmonChip& chip : chips) {
            if (chip.name != driver) {
                continue;
            }
            if (const HwmonChannel* channel = labelled(chip, ChannelType::kTemperature, labels)) {
                mapping[{SensorKind::kThermal, 1}] = bind(chip, *channel);
                return;
            }
        }
    }
    // No known label was found: the first temperature channel of any processor chip serves, which
    // also covers drivers without a rule, such as k8temp.
    for (const HwmonChip& chip : chips) {
        if (!isProcessorChip(chip)) {
            continue;
        }
        for (const HwmonChannel& channel : chip.channels) {
            if (channel.type == ChannelType::kTemperature) {
                mapping[{SensorKind::kThermal, 1}] = bind(chip, channel);
                return;
            }
        }
    }
}

void mapBoardTemperature(const std::vector<HwmonChip>& chips, SensorMapping& mapping) {
    for (const HwmonChip& chip : chips) {
        if (!isBoardChip(chip)) {
            continue;
        }
        const HwmonChannel* channel =
            labelled(chip, ChannelType::kTemperature, {"SYSTIN", "System", "Motherboard"});
        // A chip without these labels offers its temperature number 1; if it has neither, the
        // search moves on to the next board chip.
        if (channel == nullptr) {
            channel = numbered(chip, ChannelType::kTemperature, 1);
        }
        if (channel != nullptr) {
            mapping[{SensorKind::kThermal, 0}] = bind(chip, *channel);
            return;
        }
    }
    // Reached only when no board chip gave a temperature, so an acpitz reading never displaces
    // one.
    for (const HwmonChip& chip : chips) {
        if (chip.name == "acpitz") {
            if (const HwmonChannel* channel = numbered(chip, ChannelType::kTemperature, 1)) {
                mapping[{SensorKind::kThermal, 0}] = bind(chip, *channel);
                return;
            }
        }
    }
}

// Finds each word anywhere in the label. Only the label is lowered, so the words must be given in
// lower case; an empty list matches nothing.
bool labelHas(const HwmonChannel& channel, const std::vector<std::string>& words) {
    const std::string label = lower(channel.label);
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return label.find(word) != std::string::npos;
    });
}

void mapFans(const std::vector<HwmonChip>& chips, SensorMapping& mapping) {
    const HwmonChip* source = nullptr;
    for (const HwmonChip& chip : chips) {
        const bool hasFans =
            std::any_of(chip.channels.begin(), chip.channels.end(),
                        [](const HwmonChannel& c) { return c.type == ChannelType::kFan; });
        // All fans come from one chip: the first board chip that has fans or, when no board chip
        // has any, the first chip that does.
        if (hasFans && (source == nullptr || (isBoardChip(chip) && !isBoardChip(*source)))) {
            source = &chip;
        }
    }
    if (source == nullptr) {
        return;
    }
    std::vector<const HwmonChannel*> left;
    for (const HwmonChannel& channel : source->channels) {
        if (channel.type == ChannelType::kFan) {
            left.push_back(&channel);
        }
    }
    // Binds one fan and removes its channel from the list, so no channel serves two fans. Without
    // a matching label the first channel left is used. With "SYS Fan", "CPU Fan" and "AUX", fan 0
    // gets CPU Fan, fan 1 SYS Fan, fan 2 AUX, and fan 4 stays unmapped.
    const auto take = [&](uint32_t driverFan, const std::vector<std::string>& words) {
        auto it = std::find_if(left.begin(), left.end(),
                               [&](const HwmonChannel* c) { return labelHas(*c, words); });
        if (it == left.end() && !left.empty()) {
            it = left.begin();
        }
        if (it != left.end()) {
            mapping[{SensorKind::kFan, driverFan}] = bind(*source, **it);
            // Erasing invalidates the iterator, so the binding is made first.
            left.erase(it);
        }
    };
    // The order of the calls is a priority: a sole channel labelled "Chassis" goes to fan 0, since
    // that call is the first to fall back.
    take(0, {"cpu", "processor"});
    take(1, {"sys", "case", "chassis"});
    take(2, {});
    take(4, {});
}

void mapRails(const std::vector<HwmonChip>& chips, SensorMapping& mapping) {
    // Labels must match in full apart from case, so "3.3VSB" goes to selector 256 and never to 16.
    const std::vector<std::pair<uint32_t, std::vector<std::string>>> rules = {
        {64, {"Vcore", "CPU Vcore", "VCore", "CPU Core"}},
        {1, {"+12V", "12V"}},
        {4, {"+5V", "5V"}},
        {16, {"+3.3V", "3.3V", "3VCC"}},
        {256, {"3VSB", "+3.3VSB", "3.3VSB"}},
        {128, {"VBAT", "Vbat", "Battery"}},
        {512, {"+2.5V", "2.5V"}}};
    for (const HwmonChip& chip : chips) {
        if (!isBoardChip(chip)) {
            continue;
        }
        for (const auto& [selector, labels] : rules) {
            // An earlier chip keeps the rails it filled; a later one only adds those still without
            // a channel.
            if (mapping.count({SensorKind::kVoltage, selector}) != 0) {
                continue;
            }
            if (const HwmonChannel* channel = labelled(chip, ChannelType::kVoltage, labels)) {
                mapping[{SensorKind::kVoltage, selector}] = bind(chip, *channel);
            }
        }
    }
}

}  // namespace

// The list is built once and lives until the program exits, so pointers from findSlot() stay
// valid.
const std::vector<ReadingSlot>& readingSlots() {
    static const std::vector<ReadingSlot> slots = {
        {SensorKind::kThermal, 1, "processor-temperature", "processor temperature (CPU)"},
        {SensorKind::kThermal, 0, "board-temperature", "main-board temperature (MB)"},
        {SensorKind::kFan, 0, "processor-fan", "driver fan 0, the processor fan (fans 0 and 1)"},
        {SensorKind::kFan, 1, "case-fan", "driver fan 1, the case fan (fan 2)"},
        {SensorKind::kFan, 2, "fan-2", "driver fan 2"},
        {SensorKind::kFan, 4, "fan-4", "driver fan 4 (fan 4)"},
        {SensorKind::kVoltage, 1, "rail-1", "selector 1, 12V"},
        {SensorKind::kVoltage, 2, "rail-2", "selector 2, -12V"},
        {SensorKind::kVoltage, 4, "rail-4", "selector 4, 5V"},
        {SensorKind::kVoltage, 8, "rail-8", "selector 8, -5V"},
        {SensorKind::kVoltage, 16, "rail-16", "selector 16, 3.3V (the negative rails' reference)"},
        {SensorKind::kVoltage, 32, "rail-32", "selector 32"},
        {SensorKind::kVoltage, 64, "rail-64", "selector 64, CPU core"},
        {SensorKind::kVoltage, 128, "rail-128", "selector 128, Li battery"},
        {SensorKind::kVoltage, 256, "rail-256", "selector 256, standby 3.3V"},
        {SensorKind::kVoltage, 512, "rail-512", "selector 512, 2.5V"},
        {SensorKind::kVoltage, 1024, "rail-1024", "selector 1024, 5V"},
        {SensorKind::kVoltage, 2048, "rail-2048", "selector 2048, 3.3V"},
    };
    return slots;
}

const ReadingSlot* findSlot(const std::string& key) {
    for (const ReadingSlot& slot : readingSlots()) {
        if (key == slot.key) {
            return &slot;
        }
    }
    return nullptr;
}

ChannelType channelTypeFor(SensorKind kind) {
    switch (kind) {
        case SensorKind::kThermal:
            return ChannelType::kTemperature;
        case SensorKind::kFan:
            return ChannelType::kFan;
        case SensorKind::kVoltage:
            return ChannelType::kVoltage;
    }
    return ChannelType::kTemperature;
}

SensorMapping automaticMapping(const std::vector<HwmonChip>& chips) {
    SensorMapping mapping;
    mapProcessorTemperature(chips, mapping);
    mapBoardTemperature(chips, mapping);
    mapFans(chips, mapping);
    mapRails(chips, mapping);
    return mapping;
}

std::optional<ChannelBinding> findChannel(const std::vector<HwmonChip>& chips,
                                          const ReadingSlot& slot, const std::string& choice,
                                          std::string& error) {
    // Only the first slash divides the choice: "nct6775/a/b" means chip nct6775 and channel "a/b".
    const size_t slash = choice.find('/');
    // An empty channel name is refused here because it would match a channel with an empty label
    // below.
    if (slash == std::string::npos || slash == 0 || slash + 1 == choice.size()) {
        error = std::string(slot.key) + ": \"" + choice + "\" is not CHIP/CHANNEL";
        return std::nullopt;
    }
    const std::string chipName = choice.substr(0, slash);
    const std::string channelName = choice.substr(slash + 1);
    const ChannelType type = channelTypeFor(slot.kind);
    for (const HwmonChip& chip : chips) {
        if (chip.name != chipName && chip.id != chipName) {
            continue;
        }
        for (const HwmonChannel& channel : chip.channels) {
            // Unlike in the automatic rules, the label is compared with its case.
            if (channel.type == type &&
                (channel.name() == channelName || channel.label == channelName)) {
                ChannelBinding binding = bind(chip, channel);
                binding.configured = true;
                return binding;
            }
        }
        // The first chip that fits by name or id decides; later chips of the same name are not
        // tried.
        error = std::string(slot.key) + ": " + chipName + " has no " + channelPrefix(type) +
                " channel named or labelled \"" + channelName + "\"";
        return std::nullopt;
    }
    error = std::string(slot.key) + ": no sensor chip " + chipName;
    return std::nullopt;
}

}  // namespace sentrim::hostd
