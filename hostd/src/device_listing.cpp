/*
 * Builds the device listing as one string that grows section by section in print order, from facts
 * the caller has gathered. deviceListing writes the sensor, reading, clock, PCI and error-source
 * parts itself, and appends what diskListing and watchdogListing return for theirs. Current sensor
 * values are the exception: they are asked of facts.sensors while the text is being built. That
 * pointer must therefore be set, whereas a null facts.disks just leaves the disk section out.
 */
#include "device_listing.h"

#include <cstdio>

namespace sentrim::hostd {

namespace {

const char* unit(sentrim::board::SensorKind kind) {
    switch (kind) {
        case sentrim::board::SensorKind::kThermal:
            return "C";
        case sentrim::board::SensorKind::kFan:
            return "rpm";
        case sentrim::board::SensorKind::kVoltage:
            return "mV";
    }
    // Reached for a value outside the kinds above; the reading is then printed without a unit.
    return "";
}

std::string channelText(const HwmonChannel& channel) {
    std::string text = channel.name();
    if (!channel.label.empty()) {
        text += " \"" + channel.label + "\"";
    }
    return text;
}

// Fills with spaces up to a column. A text already that wide is left as it is, with no separating
// space added.
void pad(std::string& text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
}

const char* kindText(DiskKind kind) {
    return kind == DiskKind::kNvme ? "NVMe" : "ATA";
}

std::string diskListing(const HostDisks& disks, const std::string& from) {
    std::string out = "Disks (" + from + "):\n";
    if (disks.bound.empty()) {
        out += "  none: no PhysicalDrive device is served\n";
    }
    for (const BoundDisk& bound : disks.bound) {
        std::string line = "  PhysicalDrive" + std::to_string(bound.slot);
        // The prefix takes 15 characters, so slot 0 makes 16 and gets two spaces before the path,
        // and slot 10 makes 17 and gets one.
        pad(line, 18);
        out += line + bound.disk.devicePath + " " + kindText(bound.disk.kind) + " \"" +
               bound.model + "\"\n";
    }
    for (const SkippedDisk& skipped : disks.skipped) {
        out += "  skipped " + skipped.disk.devicePath + " " + kindText(skipped.disk.kind) + ": " +
               skipped.reason + "\n";
    }
    return out;
}

// The watchdog devices as sysfs describes them (opening one would arm it), and which one backs
// DUZI1.
std::string watchdogListing(const ListingFacts& facts) {
    std::string out = "Watchdog devices under " + facts.sysfsRoot + "/class/watchdog:\n";
    if (facts.watchdogs.empty()) {
        out += "  none\n";
    }
    for (const WatchdogClassEntry& entry : facts.watchdogs) {
        // A fact missing from sysfs prints as "?", so a device with a known minimum of 1 and no
        // maximum reads "time-out 1 to ? s".
        out += "  " + entry.name + " \"" + entry.identity.value_or("?") + "\", time-out ";
        out += entry.minTimeout ? std::to_string(*entry.minTimeout) : std::string("?");
        out += " to ";
        out += entry.maxTimeout ? std::to_string(*entry.maxTimeout) : std::string("?");
        out += " s";
        if (entry.timeout) {
            out += " (now " + std::to_string(*entry.timeout) + " s)";
        }
        if (entry.nowayout) {
            out += ", nowayout";
        }
        out += "\n";
    }
    out += "Watchdog (DUZI1): ";
    // Exactly one ending follows the heading. The path is tested first, so a problem text is shown
    // only when a device is configured.
    if (!facts.watchdogPath) {
        return out + "none configured: DUZI1 is not served\n";
    }
    if (!facts.watchdogProblem.empty()) {
        return out + "cannot be served: " + facts.watchdogProblem + "\n";
    }
    return out + *facts.watchdogPath + " (configured)\n";
}

}  // namespace

std::string deviceListing(const ListingFacts& facts) {
    std::string out = "Sensor chips under " + facts.sysfsRoot + "/class/hwmon:\n";
    if (facts.chips.empty()) {
        out += "  none: every sensor reading fails\n";
    }
    for (const HwmonChip& chip : facts.chips) {
        out += "  " + chip.id + " " + chip.name + ":";
        for (const HwmonChannel& channel : chip.channels) {
            out += " " + channelText(channel) + ",";
        }
        // Each channel above leaves a trailing comma, and this drops the last one. Without the
        // test, a chip with no channels would lose the colon after its name.
        if (!chip.channels.empty()) {
            out.pop_back();
        }
        out += "\n";
    }
    out += "Readings:\n";
    for (const ReadingSlot& slot : readingSlots()) {
        std::string line = std::string("  ") + slot.key;
        pad(line, 26);
        out += line + slot.description + "\n      ";
        // The mapping is keyed by kind and id together. A slot with no entry still gets its lines,
        // so the reader sees which readings will fail.
        const auto it = facts.sensors->mapping().find({slot.kind, slot.id});
        if (it == facts.sensors->mapping().end()) {
            out += "none: the reading fails\n";
            continue;
        }
        const ChannelBinding& binding = it->second;
        out += binding.chipId + " " + binding.chipName + " " + channelText(binding.channel);
        // A factor of exactly 1 changes nothing and is left out; 2.5 would print as " x2.5". The
        // %g form keeps six significant digits, which fits the buffer for any double.
        if (binding.multiplier != 1.0) {
            char factor[32];
            std::snprintf(factor, sizeof factor, " x%g", binding.multiplier);
            out += factor;
        }
        out += binding.configured ? " (configured)" : " (automatic)";
        // A mapped channel can still fail to give a value at this moment, which is reported apart
        // from having no mapping.
        const std::optional<long> value = facts.sensors->physical(slot.kind, slot.id);
        out += value ? ", now " + std::to_string(*value) + " " + unit(slot.kind) + "\n"
                     : ", unreadable now\n";
    }
    for (const std::string& problem : facts.problems) {
        out += "  configuration: " + problem + "\n";
    }
    if (facts.disks != nullptr) {
        out += diskListing(*facts.disks, facts.disksFrom);
    }
    out += "Clock: " + facts.rtcPath +
           (facts.rtcReadable ? " (read only)\n" : " cannot be read: the system clock stands in\n");
    out += "PCI functions: " + std::to_string(facts.pciFunctions) + " from " + facts.sysfsRoot +
           "/bus/pci/devices (read only)\n";
    out += "Kernel error sources: " + std::to_string(facts.memoryControllers) +
           " memory controllers, " + std::to_string(facts.alarmFiles) + " hwmon alarm files\n";
    out += watchdogListing(facts);
    return out;
}

}  // namespace sentrim::hostd
