/*
 * Ties a configured path to a watchdog by device number, not by name. The check takes the path's
 * status through the calls it is given, refuses links and other file types, then scans the class
 * directory afresh and looks for an entry with the same number. The scan reads attribute files
 * alone, so it opens no device.
 */
#include "watchdog_class.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>

#include "sysfs_files.h"

namespace sentrim::hostd {

namespace {

// "MAJOR:MINOR" as the dev attribute holds it.
std::optional<dev_t> deviceNumber(const std::string& text) {
    unsigned major = 0;
    unsigned minor = 0;
    char rest = 0;
    // The trailing %c catches leftovers: "248:0" converts two items and passes, "248:0x" converts
    // three and is refused, and so is "248" with one.
    if (std::sscanf(text.c_str(), "%u:%u%c", &major, &minor, &rest) != 2) {
        return std::nullopt;
    }
    return makedev(major, minor);
}

}  // namespace

std::vector<WatchdogClassEntry> scanWatchdogClass(const std::string& sysfsRoot) {
    const std::string folder = sysfsRoot + "/class/watchdog";
    std::vector<WatchdogClassEntry> found;
    for (const std::string& name : directoryNames(folder)) {
        const std::string base = folder + "/" + name + "/";
        const std::optional<std::string> dev = readAttributeText(base + "dev");
        const std::optional<dev_t> number = dev ? deviceNumber(*dev) : std::nullopt;
        // Entries are matched by device number, so one without it is of no use; the attributes
        // read below may be missing without costing the entry its place.
        if (!number) {
            continue;
        }
        WatchdogClassEntry entry;
        entry.name = name;
        entry.device = *number;
        entry.identity = readAttributeText(base + "identity");
        entry.minTimeout = readAttributeInteger(base + "min_timeout");
        entry.maxTimeout = readAttributeInteger(base + "max_timeout");
        entry.timeout = readAttributeInteger(base + "timeout");
        entry.nowayout = readAttributeInteger(base + "nowayout").value_or(0) != 0;
        found.push_back(std::move(entry));
    }
    return found;
}

std::optional<WatchdogClassEntry> watchdogWithNumber(const std::vector<WatchdogClassEntry>& all,
                                                     dev_t device) {
    for (const WatchdogClassEntry& entry : all) {
        if (entry.device == device) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<WatchdogClassEntry> checkWatchdogPath(WatchdogDeviceCalls& calls,
                                                    const std::string& path,
                                                    const std::string& sysfsRoot,
                                                    std::string& error) {
    struct stat st {};
    if (const int failed = calls.pathStatus(path, st); failed != 0) {
        error = path + ": " + std::strerror(failed);
        return std::nullopt;
    }
    // The status is that of the link itself, so this test has to come before the next one, which
    // would refuse a link too but with a less helpful message.
    if (S_ISLNK(st.st_mode)) {
        error = path + " is a symbolic link: name the watchdog device itself (/dev/watchdogN)";
        return std::nullopt;
    }
    if (!S_ISCHR(st.st_mode)) {
        error = path + " is not a character device";
        return std::nullopt;
    }
    // st_rdev is the number of the device the node stands for; st_dev would be that of the file
    // system holding the node.
    std::optional<WatchdogClassEntry> entry =
        watchdogWithNumber(scanWatchdogClass(sysfsRoot), st.st_rdev);
    if (!entry) {
        error = path + " is not a device of the watchdog class (" + sysfsRoot +
                "/class/watchdog; the legacy /dev/watchdog is not one: name /dev/watchdogN)";
    }
    return entry;
}

}  // namespace sentrim::hostd
