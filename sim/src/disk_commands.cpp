/*
 * Carries out the "disk" commands on the simulator's drive slots, where an empty optional means no
 * drive is attached. A line is split into words, the drive number is checked, and the verb then
 * selects a helper or a setter on the AtaDisk. The original line is kept beside the words because
 * a model name may contain blanks. Failures come back as a CommandResult, and checks come before
 * changes so that a refused command leaves the drives as they were.
 */
#include "disk_commands.h"

#include <cctype>
#include <string>
#include <vector>

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

constexpr const char* kDiskUsage =
    "usage: disk list | disk add N [MODEL] | disk remove N | disk identify N answer|silent | "
    "disk version N answer|refuse | disk temperature N CELSIUS | "
    "disk attributes N [ID:CURRENT:WORST:RAW[:FLAGS] ...]   (N: drive 0-5)";

// isspace() is undefined for negative values, which a plain char can hold for bytes above 127,
// hence the cast.
bool blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The line after its first `count` words, without the blanks around it.
std::string_view textAfterWords(std::string_view line, size_t count) {
    // Inner blanks of the rest survive: for "disk add 2  My  Disk " and a count of 3 the result is
    // "My  Disk". With fewer words than count the result is empty.
    size_t at = 0;
    for (size_t word = 0; word < count; ++word) {
        while (at < line.size() && blank(line[at])) {
            ++at;
        }
        while (at < line.size() && !blank(line[at])) {
            ++at;
        }
    }
    std::string_view rest = line.substr(at);
    while (!rest.empty() && blank(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && blank(rest.back())) {
        rest.remove_suffix(1);
    }
    return rest;
}

// The value may be overwritten even when the answer is false, so callers use it only after
// success.
bool numberIn(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    return parseNumber(text, value) && value >= low && value <= high;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        // For the last part end is npos, and the huge length that results is clipped by substr to
        // the end of the text. Empty parts are kept: "1::2" gives "1", "" and "2".
        parts.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos) {
            return parts;
        }
        begin = end + 1;
    }
}

// ID:CURRENT:WORST:RAW[:FLAGS]
bool parseEntry(const std::string& text, SmartAttribute& entry) {
    const std::vector<std::string> fields = splitAt(text, ':');
    // Flags stay 0 when the fifth field is left out, so "194:64:50:36" gives id 194, current 64,
    // worst 50, raw 36 and flags 0.
    int64_t id = 0, current = 0, worst = 0, raw = 0, flags = 0;
    if (fields.size() != 4 && fields.size() != 5) {
        return false;
    }
    if (!numberIn(fields[0], 0, 255, id) || !numberIn(fields[1], 0, 255, current) ||
        !numberIn(fields[2], 0, 255, worst) ||
        !numberIn(fields[3], 0, static_cast<int64_t>(kSmartRawLimit) - 1, raw) ||
        (fields.size() == 5 && !numberIn(fields[4], 0, 0xFFFF, flags))) {
        return false;
    }
    entry.id = static_cast<uint8_t>(id);
    entry.current = static_cast<uint8_t>(current);
    entry.worst = static_cast<uint8_t>(worst);
    entry.raw = static_cast<uint64_t>(raw);
    entry.flags = static_cast<uint16_t>(flags);
    return true;
}

std::string listLine(unsigned drive, const AtaDisk& disk) {
    std::string model = disk.identity().model;
    // Drops the blanks at the end of the model. If it is all blanks, find_last_not_of returns
    // npos, adding 1 wraps to 0, and the whole text is erased.
    model.erase(model.find_last_not_of(' ') + 1);
    const std::optional<uint8_t> celsius = disk.temperature();
    return std::to_string(drive) + " model=" + model +
           " temperature=" + (celsius ? std::to_string(*celsius) : std::string("none")) +
           " identify=" + (disk.answersIdentify() ? "answer" : "silent") +
           " version=" + (disk.answersVersion() ? "answer" : "refuse");
}

CommandResult list(const SimulatedParts& parts) {
    CommandResult result;
    for (unsigned drive = 0; drive < kDriveSlots; ++drive) {
        if (parts.disks[drive]) {
            result.lines.push_back(listLine(drive, *parts.disks[drive]));
        }
    }
    return result;
}

CommandResult add(SimulatedParts& parts, unsigned drive, std::string_view model, bool hasModel) {
    if (parts.disks[drive]) {
        return commandFailure("drive " + std::to_string(drive) + " is already present");
    }
    // The disk is built aside and enters its slot only after the model has been accepted, so a
    // failed add leaves the slot empty. Without a model argument it keeps the one it was
    // constructed with.
    AtaDisk disk(drive, parts.scenario);
    if (hasModel && model.size() > kModelLength) {
        return commandFailure("the model is longer than " + std::to_string(kModelLength) +
                              " characters");
    }
    if (hasModel && !disk.setModel(model)) {
        return commandFailure("the model must be printable ASCII");
    }
    parts.disks[drive].emplace(disk);
    return {};
}

CommandResult attributes(AtaDisk& disk, const std::vector<std::string>& w) {
    const size_t first = 3;
    // The caller has made sure of at least three words; with fewer, this unsigned subtraction
    // would wrap.
    if (w.size() - first > kSmartAttributeSlots) {
        return commandFailure("at most " + std::to_string(kSmartAttributeSlots) + " attributes");
    }
    // Entries are collected here first, so one bad entry leaves the disk's table unchanged. The
    // new table replaces the old one completely, and slots not given are value-initialized.
    SmartTable table{};
    for (size_t i = first; i < w.size(); ++i) {
        if (!parseEntry(w[i], table[i - first])) {
            return commandFailure(
                "bad attribute " + w[i] +
                " (ID:CURRENT:WORST:RAW[:FLAGS]; ID, CURRENT, WORST 0-255, RAW below "
                "2^48, FLAGS 0-65535)");
        }
    }
    disk.setAttributes(table);
    return {};
}

}  // namespace

CommandResult executeDiskCommand(SimulatedParts& parts, std::string_view line) {
    const std::vector<std::string> w = splitWords(std::string(line));
    const std::string verb = w.size() > 1 ? w[1] : "";
    if (verb == "list" && w.size() == 2) {
        return list(parts);
    }
    int64_t number = 0;
    if (w.size() < 3 || !numberIn(w[2], 0, kDriveSlots - 1, number)) {
        return commandFailure(kDiskUsage);
    }
    const auto drive = static_cast<unsigned>(number);
    if (verb == "add") {
        return add(parts, drive, textAfterWords(line, 3), w.size() > 3);
    }
    std::optional<AtaDisk>& disk = parts.disks[drive];
    const bool known = verb == "remove" || verb == "identify" || verb == "version" ||
                       verb == "temperature" || verb == "attributes";
    // Tested before the drive's presence, so an unknown verb gets the usage text even for an empty
    // slot.
    if (!known) {
        return commandFailure(kDiskUsage);
    }
    if (!disk) {
        return commandFailure("no drive " + std::to_string(drive));
    }
    if (verb == "remove" && w.size() == 3) {
        disk.reset();
        return {};
    }
    if (verb == "identify" && w.size() == 4 && (w[3] == "answer" || w[3] == "silent")) {
        disk->setAnswersIdentify(w[3] == "answer");
        return {};
    }
    if (verb == "version" && w.size() == 4 && (w[3] == "answer" || w[3] == "refuse")) {
        disk->setAnswersVersion(w[3] == "answer");
        return {};
    }
    // This reuses number for the temperature, which is harmless because the drive number was
    // copied to drive earlier.
    if (verb == "temperature" && w.size() == 4 && numberIn(w[3], 0, 255, number)) {
        if (!disk->setTemperature(static_cast<uint8_t>(number))) {
            return commandFailure("drive " + std::to_string(drive) + " has no attribute 194");
        }
        return {};
    }
    if (verb == "attributes") {
        return attributes(*disk, w);
    }
    // Reached by a known verb on an attached drive when its arguments are wrong in count or value.
    return commandFailure(kDiskUsage);
}

}  // namespace sentrim::sim
