// sentrim-hwd: serves the board's devices from this machine's own hardware until SIGINT or
// SIGTERM: hwmon sensors, the disks, the real-time clock, the PCI functions, and the firmware
// (thresholds, alarms, error log) kept in software under a state directory, and DUZI1 on the
// machine's watchdog device when the configuration names one.
#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "board_server.h"
#include "daemon_setup.h"
#include "device_listing.h"
#include "duzi_device.h"
#include "host_config.h"
#include "host_disks.h"
#include "hwmon_sensors.h"
#include "kernel_error_watch.h"
#include "machine_watchdog.h"
#include "program_arguments.h"
#include "real_time_clock.h"
#include "request_permissions.h"
#include "root_lock.h"
#include "sentrim/platform/root.h"
#include "sentrim/platform/safe_files.h"
#include "socket_group.h"
#include "sysfs_pci.h"
#include "watchdog_class.h"
#include "watchdog_device_calls.h"

namespace {

using namespace sentrim::hostd;

constexpr const char* kDefaultConfig = "/etc/sentrim/sentrim-hwd.json";

constexpr const char* kDescription =
    "Serves the board's devices from this machine's hardware: the driver socket DIR/dev/KBIODD\n"
    "answers with the hwmon sensors, the real-time clock and the PCI functions, DIR/dev/\n"
    "PhysicalDrive0-5 with the SATA and NVMe disks (read only), and the firmware's thresholds,\n"
    "alarms and error log are kept in software under the state directory. With \"watchdog\"\n"
    "in the configuration, DIR/dev/DUZI1 serves the board's watchdog on that device: while it\n"
    "counts, the device is armed and resets the machine when stage two runs out, or when this\n"
    "daemon stops, is killed or crashes before it is disabled.";

constexpr const char* kFooter =
    "Requests that would change the machine are refused unless the configuration allows them.\n"
    "Exit status: 0 after SIGINT or SIGTERM (or after --list), 1 when the devices cannot be\n"
    "served or the configuration is wrong, 2 for a usage error.";

struct Arguments {
    std::string root;
    std::string config = kDefaultConfig;
    bool configGiven = false;
    std::string sysfsRoot = "/sys";
    std::string rtc = "/dev/rtc0";
    std::string stateDirectory;
    std::string socketGroup;
    bool list = false;
};

std::optional<Arguments> parseArguments(int argc, char** argv, int& status) {
    Arguments arguments;
    arguments.root = sentrim::platform::rootDirectory();
    CLI::App app{kDescription, "sentrim-hwd"};
    app.footer(kFooter);
    app.add_option("--root", arguments.root,
                   "the directory to serve (default: $SENTRIM_ROOT, else /run/sentrim)")
        ->type_name("DIR");
    CLI::Option* config = app.add_option("--config", arguments.config,
                                         std::string("the configuration file (default: ") +
                                             kDefaultConfig + ", when it exists)")
                              ->type_name("FILE");
    app.add_option("--sysfs-root", arguments.sysfsRoot,
                   "where sysfs is mounted (default /sys; a copy of its layout for tests)")
        ->type_name("DIR");
    app.add_option("--rtc", arguments.rtc, "the real-time clock device (default /dev/rtc0)")
        ->type_name("DEVICE");
    app.add_option("--state-dir", arguments.stateDirectory,
                   "where the firmware's state is kept (default: the configuration's, else "
                   "/var/lib/sentrim-hwd)")
        ->type_name("DIR");
    app.add_option("--socket-group", arguments.socketGroup,
                   "the group whose members may use the device sockets (default: the "
                   "configuration's, else none)")
        ->type_name("GROUP");
    app.add_flag("--list", arguments.list, "print what was found and how it is mapped, and exit");
    if (const std::optional<int> ended = sentrim::programs::parseCommandLine(app, argc, argv)) {
        status = *ended;
        return std::nullopt;
    }
    arguments.configGiven = config->count() > 0;
    return arguments;
}

bool loadConfig(const Arguments& arguments, HostConfig& config) {
    struct stat st {};
    if (!arguments.configGiven && ::stat(arguments.config.c_str(), &st) != 0 && errno == ENOENT) {
        return true;  // no file: the defaults
    }
    std::string error;
    if (!loadHostConfig(arguments.config, config, error)) {
        std::fprintf(stderr, "sentrim-hwd: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The disks the configuration names, else the whole disks found in sysfs, bound to their slots.
HostDisks machineDisks(const Arguments& arguments, const HostConfig& config, std::string& from) {
    from =
        config.disks ? "from the configuration" : "found under " + arguments.sysfsRoot + "/block";
    return bindDisks(chosenDisks(config.disks, arguments.sysfsRoot), openMachineDisk);
}

// The configured watchdog device, checked without opening it; nullopt with `problem` set when it
// cannot back DUZI1.
std::optional<WatchdogClassEntry> configuredWatchdog(WatchdogDeviceCalls& calls,
                                                     const std::string& path,
                                                     const std::string& sysfsRoot,
                                                     std::string& problem) {
    std::optional<WatchdogClassEntry> entry = checkWatchdogPath(calls, path, sysfsRoot, problem);
    if (entry && entry->nowayout) {
        problem = path + " (" + entry->name +
                  ") has nowayout set: once armed nothing could stop it, not even disabling "
                  "the board's watchdog";
        entry.reset();
    }
    return entry;
}

// Checks the kernel's error reports at `due` and then every `interval` after it on the board
// clock, raising what they report. A step of the clock over many intervals is checked once, and
// the checks keep their phase, as the firmware's alarm watch does.
void checkKernelErrors(sentrim::board::Board& board, KernelErrorWatch& kernelErrors,
                       sentrim::board::BoardClock::TimePoint due, std::chrono::seconds interval) {
    board.clock.schedule(due, [&board, &kernelErrors, due, interval] {
        for (const auto& event : kernelErrors.check()) {
            board.errorEvents.raise(event);
        }
        const auto now = board.clock.now();
        const auto behind = now >= due ? (now - due) / interval : 0;
        checkKernelErrors(board, kernelErrors, due + interval * (behind + 1), interval);
    });
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::optional<Arguments> arguments = parseArguments(argc, argv, status);
    if (!arguments) {
        return status;
    }
    HostConfig config;
    if (!loadConfig(*arguments, config)) {
        return 1;
    }
    const std::vector<HwmonChip> chips = scanHwmon(arguments->sysfsRoot);
    std::vector<std::string> problems;
    const HwmonSensors sensors(configuredMapping(chips, config, problems));
    KernelErrorWatch kernelErrors(arguments->sysfsRoot, sensors);
    sentrim::board::PciBus pci = readSysfsPci(arguments->sysfsRoot);
    const RtcReader rtc = deviceRtcReader(arguments->rtc);
    std::string disksFrom;
    HostDisks disks = machineDisks(*arguments, config, disksFrom);
    SystemWatchdogCalls watchdogCalls;
    std::string watchdogProblem;
    const std::optional<WatchdogClassEntry> watchdogEntry =
        config.watchdog ? configuredWatchdog(watchdogCalls, *config.watchdog, arguments->sysfsRoot,
                                             watchdogProblem)
                        : std::nullopt;

    if (arguments->list) {
        ListingFacts facts{.sysfsRoot = arguments->sysfsRoot,
                           .chips = chips,
                           .sensors = &sensors,
                           .problems = problems,
                           .disks = &disks,
                           .disksFrom = disksFrom,
                           .rtcPath = arguments->rtc,
                           .rtcReadable = rtc().has_value(),
                           .pciFunctions = pci.functions().size(),
                           .memoryControllers = kernelErrors.memoryControllers(),
                           .alarmFiles = kernelErrors.alarmFiles(),
                           .watchdogs = scanWatchdogClass(arguments->sysfsRoot),
                           .watchdogPath = config.watchdog,
                           .watchdogProblem = watchdogProblem};
        std::fputs(deviceListing(facts).c_str(), stdout);
        return 0;
    }
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "sentrim-hwd: configuration: %s\n", problem.c_str());
    }
    for (const SkippedDisk& skipped : disks.skipped) {
        std::fprintf(stderr, "sentrim-hwd: disk %s not served: %s\n",
                     skipped.disk.devicePath.c_str(), skipped.reason.c_str());
    }
    for (const BoundDisk& bound : disks.bound) {
        std::fprintf(stderr, "sentrim-hwd: PhysicalDrive%u is %s \"%s\"\n", bound.slot,
                     bound.disk.devicePath.c_str(), bound.model.c_str());
    }
    if (chips.empty()) {
        std::fprintf(stderr,
                     "sentrim-hwd: no sensor chips under %s/class/hwmon: every sensor reading "
                     "fails; the clock, PCI and firmware are served\n",
                     arguments->sysfsRoot.c_str());
    }

    if (config.watchdog && !watchdogEntry) {
        std::fprintf(stderr, "sentrim-hwd: the watchdog cannot be served: %s\n",
                     watchdogProblem.c_str());
        return 1;
    }
    const std::string& root = arguments->root;
    const std::string stateDirectory = !arguments->stateDirectory.empty()
                                           ? arguments->stateDirectory
                                           : config.stateDirectory.value_or("/var/lib/sentrim-hwd");
    std::string problem;
    if (!sentrim::platform::preparePrivateDirectory(stateDirectory, problem)) {
        std::fprintf(stderr, "sentrim-hwd: the state folder cannot be used: %s\n", problem.c_str());
        return 1;
    }
    std::string error;
    sentrim::board::RootLock rootLock;
    if (!sentrim::board::takeRoot(root, rootLock, error)) {
        std::fprintf(stderr, "sentrim-hwd: %s\n", error.c_str());
        return 1;
    }

    sentrim::board::raiseOpenFileLimit();
    // Signals are taken synchronously by the main thread; every other thread inherits the mask.
    const sigset_t signals = sentrim::board::blockStopSignals();

    // Declared before the board, so that it outlives the board's use of it.
    std::optional<MachineWatchdog> machineWatchdog;
    if (watchdogEntry) {
        machineWatchdog.emplace(watchdogCalls, *config.watchdog, *watchdogEntry,
                                arguments->sysfsRoot, [](const std::string& notice) {
                                    std::fprintf(stderr, "sentrim-hwd: %s\n", notice.c_str());
                                });
    }
    sentrim::board::BoardServerOptions options;
    options.root = root;
    options.stateFile = stateDirectory + "/board.state";
    options.sources.sensors = &sensors;
    options.sources.realTimeClock = realTimeClock(rtc);
    options.sources.pci = std::move(pci);
    options.sources.disks = std::move(disks.slots);
    options.sources.firmware = sentrim::board::FreshFirmware::kMachine;
    options.controlChannel = false;
    options.watchdog = false;
    options.notice = [](const std::string& notice) {
        std::fprintf(stderr, "sentrim-hwd: %s\n", notice.c_str());
    };
    options.screen = [permissions = config.permissions](
                         const std::string& device, const sentrim::board::DeviceRequest& request) {
        return screenRequest(permissions, device, request);
    };
    sentrim::board::BoardServer board(std::move(options));
    if (machineWatchdog) {
        board.addDevice(std::make_unique<sentrim::board::DuziDevice>(&*machineWatchdog));
        std::fprintf(stderr, "sentrim-hwd: DUZI1 is served on %s (%s)\n", config.watchdog->c_str(),
                     watchdogEntry->name.c_str());
    }
    if (!board.start(error)) {
        std::fprintf(stderr, "sentrim-hwd: %s\n", error.c_str());
        return 1;
    }
    const std::string group =
        !arguments->socketGroup.empty() ? arguments->socketGroup : config.socketGroup;
    if (!group.empty() && !shareWithGroup(root, group, error)) {
        std::fprintf(stderr, "sentrim-hwd: %s\n", error.c_str());
        board.stop();
        return 1;
    }
    std::fprintf(stderr, "sentrim-hwd: serving %s from %s (state in %s)\n", root.c_str(),
                 arguments->sysfsRoot.c_str(), stateDirectory.c_str());

    // The board's own loop wakes when a timer of the board clock is due (the firmware's alarm
    // watch, the watchdog's stages) and moves the board on to the host's clock. The kernel's
    // error reports are checked on that loop on the firmware watch's phase (from its next check,
    // whatever other timer comes first), so that while the watch checks every second the two
    // share their wake-ups. With no limit on, the watch sleeps, and an idle daemon wakes only for
    // the kernel's reports. This thread only waits for a stop.
    board.withState([&](sentrim::board::BoardServerState& state) {
        kernelErrors.check();  // takes the counts and states as they stand
        checkKernelErrors(state.board, kernelErrors, state.board.alarmWatch.nextCheck(),
                          config.kernelCheckInterval);
    });
    constexpr auto kLongWait = std::chrono::hours(1);
    while (!sentrim::board::stopRequested(signals, kLongWait)) {
    }
    board.stop();
    std::fprintf(stderr, "sentrim-hwd: stopped\n");
    return 0;
}
