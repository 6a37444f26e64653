// dogkitctl: drives the board's two-stage watchdog through libdogkit.so, for people and scripts.
#include <signal.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "argument_checks.h"
#include "board_failure_text.h"
#include "dogkit_api.h"
#include "program_arguments.h"
#include "sentrim/platform/root.h"
#include "watchdog_report.h"

namespace {

constexpr int kExitFailure = 1;
// Twenty bits: at the 1kHz tick a stage lasts up to 1,048,575 ms, about 17.5 minutes, and at 1MHz
// about 1.05 seconds.
constexpr uint32_t kLargestPreload = 0xFFFFF;
// The lower bound keeps --every from being zero or negative, which would make keepPinging's wait
// end at once or fail; the upper one is a day.
constexpr double kShortestPingSeconds = 0.01;
constexpr double kLongestPingSeconds = 86400.0;

constexpr const char* kDescription =
    "Drives the board's two-stage watchdog (the DUZI1 device under $SENTRIM_ROOT, default\n"
    "/run/sentrim). Stage one counts preload1 ticks and raises the stage-one notification;\n"
    "stage two then counts preload2 ticks and resets the board (or sounds the buzzer when the\n"
    "reboot output is disabled). A ping reloads stage one.\n"
    "Exit status: 0 done, 1 the device cannot be opened or refused a request, 2 usage error.";

// Takes its reason from errno, so it must be called straight after the request that failed: a
// library call in between may overwrite errno. It returns the exit status, so a caller can report
// and return in one statement.
int failure(const char* what) {
    std::fprintf(stderr, "dogkitctl: %s: %s\n", what, std::strerror(errno));
    return kExitFailure;
}

// Prints the reason itself when the device cannot be opened, so callers that get null return
// kExitFailure without a second message.
void* openDevice() {
    void* handle = WdtGetDeviceHandle();
    if (handle == nullptr) {
        const std::string why = sentrim::programs::boardFailureText(
            errno, sentrim::platform::rootDirectory(), sentrim::platform::devicePath("DUZI1"));
        std::fprintf(stderr, "dogkitctl: the watchdog cannot be opened: %s\n", why.c_str());
    }
    return handle;
}

// A failed status read ends the command, while the values read after it go into the report
// unchecked; a negative status among them is shown as "---".
int showStatus(bool clear) {
    void* handle = openDevice();
    if (handle == nullptr) {
        return kExitFailure;
    }
    WdtControl control{};
    if (WdtReadStatus(handle, &control) != 1) {
        return failure("reading the status");
    }
    sentrim::tools::WatchdogReport report;
    report.driverVersion = WdtGetDriverVersion(handle);
    report.libraryVersion = WdtGetLibraryVersion();
    report.configuration = control.status1;
    report.stage = control.status2;
    report.flags = control.status3;
    report.downCount = WdtReadDownCount(handle);
    report.preload1 = WdtReadPreloadValue(handle, 1);
    report.preload2 = WdtReadPreloadValue(handle, 2);
    // Selector 1 reads and clears, 0 just reads. The control words were copied into the report
    // before these two calls, so its flags show the state from before the clearing.
    const int32_t selector = clear ? 1 : 0;
    report.stageOneStatus = WdtCheckStage1TimeOut(handle, selector);
    report.timeOutStatus = WdtCheckTimeOutStatus(handle, selector);
    for (const std::string& line : sentrim::tools::reportLines(report)) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int showVersions() {
    void* handle = openDevice();
    if (handle == nullptr) {
        return kExitFailure;
    }
    const uint32_t driver = WdtGetDriverVersion(handle);
    if (driver == 0) {
        return failure("reading the driver version");
    }
    std::printf("driver %s\nlibrary %s\n", sentrim::tools::versionText(driver).c_str(),
                sentrim::tools::versionText(WdtGetLibraryVersion()).c_str());
    return 0;
}

// Runs one request that answers 1 / 0; `what` names it in the error message.
template <typename Request>
int simpleRequest(const char* what, Request&& request) {
    void* handle = openDevice();
    if (handle == nullptr) {
        return kExitFailure;
    }
    // The request runs with an open handle, and an answer other than 1 is a failure whose reason
    // is read from errno, so the callable must leave errno as the driver call set it.
    if (request(handle) != 1) {
        return failure(what);
    }
    return 0;
}

// SIGINT and SIGTERM (and SIGUSR1, which the notifier uses to say it is done) are taken by
// sigwait on the main thread; blocked before any thread starts, so every thread inherits it.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    return signals;
}

int keepPinging(double seconds) {
    void* handle = openDevice();
    if (handle == nullptr) {
        return kExitFailure;
    }
    const sigset_t signals = stopSignals();
    // A blocked signal that arrives during a ping or a print stays pending until the sigtimedwait
    // below takes it, so the loop ends between pings and not in the middle of one.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    timespec interval{};
    // Splits the seconds: 2.5 becomes tv_sec 2 and tv_nsec 500,000,000. The fraction is below 1,
    // so tv_nsec stays under the 1e9 at which sigtimedwait would refuse it.
    interval.tv_sec = static_cast<time_t>(seconds);
    interval.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    for (unsigned long count = 1;; ++count) {
        if (WdtPing(handle) != 1) {
            return failure("ping");
        }
        std::printf("ping %lu\n", count);
        std::fflush(stdout);
        // Waits the interval out unless a stop signal comes; any other failure of the wait
        // ends the loop, so that it can never ping without pause or miss a stop signal.
        int signal = -1;
        // EINTR starts the wait again with the full interval, so an interruption can delay the
        // next ping but not bring it forward.
        do {
            signal = sigtimedwait(&signals, nullptr, &interval);
        } while (signal < 0 && errno == EINTR);
        if (signal >= 0) {
            return 0;
        }
        // EAGAIN is the timeout, the normal way on to the next ping.
        if (errno != EAGAIN) {
            return failure("waiting between pings");
        }
    }
}

// The notifier's state for `wait`: how many notifications to print before stopping (0: no
// limit).
unsigned long notificationLimit = 0;

// With a limit of 3, counter 3 prints its line and signals the process, and a counter of 4 that
// arrives before the notifier has stopped prints nothing. A limit of 0 skips both tests.
int printNotification(uint32_t* counter) {
    if (notificationLimit != 0 && *counter > notificationLimit) {
        return 1;  // past the limit while the program is stopping
    }
    std::printf("stage one %u\n", *counter);
    std::fflush(stdout);
    // SIGUSR1 would end the process by default; here it is blocked, so it stays pending until
    // sigwait in waitForNotifications takes it as the request to stop.
    if (notificationLimit != 0 && *counter >= notificationLimit) {
        ::kill(::getpid(), SIGUSR1);
    }
    return 1;
}

int waitForNotifications(unsigned long count) {
    // The mask must be set before WdtInitLibrary and WdtStageOneNotify: a thread started with
    // these signals unblocked could be given one, and its default action would end the process
    // before the orderly cancel below.
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    WdtControl control{};
    control.showMessages = 1;
    void* handle = WdtInitLibrary(&control);
    // The set-up error comes from control.initError, not errno, so failure() is not used here.
    if (handle == nullptr) {
        std::fprintf(stderr, "dogkitctl: the watchdog at %s cannot be set up (error %d)\n",
                     sentrim::platform::devicePath("DUZI1").c_str(), control.initError);
        return kExitFailure;
    }
    // Stored before the notifier starts, because printNotification reads it without a lock.
    notificationLimit = count;
    if (WdtStageOneNotify(handle, printNotification) != 1) {
        return failure("starting the notifier");
    }
    std::printf("waiting for stage one\n");
    std::fflush(stdout);
    int signal = 0;
    // Returns for SIGINT, SIGTERM or printNotification's SIGUSR1 alike, so an interrupted wait
    // also exits with status 0.
    sigwait(&signals, &signal);
    WdtCancelNotify();
    DogkitWaitForNotifierEnd();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{kDescription, "dogkitctl"};
    app.require_subcommand(1, 1);

    // CLI11 keeps references to the variables bound to options and writes them while parsing, so
    // they must outlive parseCommandLine.
    bool clear = false;
    auto* status = app.add_subcommand("status",
                                      "show the watchdog's state, versions, preloads "
                                      "and down-count");
    status->add_flag("--clear", clear, "read and clear the stage-one and time-out status");
    app.add_subcommand("version", "show the driver's and the library's versions");

    auto* set = app.add_subcommand("set", "change the configuration");
    set->require_subcommand(1, 1);
    uint32_t preload1 = 0;
    uint32_t preload2 = 0;
    auto* preloads = set->add_subcommand("preloads", "set both preloads (ticks, 1 to 0xFFFFF)");
    preloads->add_option("PRELOAD1", preload1, "stage one's ticks")
        ->required()
        ->check(sentrim::programs::wholeNumber(1, kLargestPreload,
                                               sentrim::programs::Digits::kDecimalOrHex));
    preloads->add_option("PRELOAD2", preload2, "stage two's ticks")
        ->required()
        ->check(sentrim::programs::wholeNumber(1, kLargestPreload,
                                               sentrim::programs::Digits::kDecimalOrHex));
    // The transform replaces the typed word by a digit before CLI11 converts it: 1MHz becomes "1"
    // and then prescaler 1.
    uint32_t prescaler = 0;
    set->add_subcommand("prescaler", "set the tick: 1kHz or 1MHz")
        ->add_option("TICK", prescaler, "1kHz or 1MHz")
        ->required()
        ->transform(sentrim::programs::namedValue({{"1kHz", "0"}, {"1MHz", "1"}}));
    uint32_t mode = 0;
    set->add_subcommand("mode", "set the mode: watchdog or free-running")
        ->add_option("MODE", mode, "watchdog or free-running")
        ->required()
        ->transform(sentrim::programs::namedValue({{"watchdog", "0"}, {"free-running", "1"}}));
    uint32_t output = 1;
    set->add_subcommand("output", "enable or disable the reboot output of stage two")
        ->add_option("OUTPUT", output, "enabled or disabled")
        ->required()
        ->transform(sentrim::programs::namedValue({{"enabled", "1"}, {"disabled", "0"}}));

    app.add_subcommand("enable", "start the watchdog (stage one)");
    app.add_subcommand("disable", "stop the watchdog");
    double every = 0;
    auto* ping = app.add_subcommand("ping", "reload stage one, once or every SECONDS");
    ping->add_option("--every", every, "keep pinging every SECONDS until interrupted")
        ->check(sentrim::programs::decimalNumber(kShortestPingSeconds, kLongestPingSeconds));
    // 0, meaning no limit, stands for an omitted --count; the check starts at 1, so a user cannot
    // type it.
    unsigned long count = 0;
    auto* wait = app.add_subcommand(
        "wait", "print a line at every stage-one notification until interrupted");
    wait->add_option("--count", count, "stop after COUNT notifications")
        ->check(sentrim::programs::wholeNumber(1, 1000000000));

    if (const std::optional<int> ended = sentrim::programs::parseCommandLine(
            app, argc, argv, "Run 'dogkitctl --help' for the commands.")) {
        return *ended;
    }

    if (status->parsed()) {
        return showStatus(clear);
    }
    if (app.got_subcommand("version")) {
        return showVersions();
    }
    if (preloads->parsed()) {
        return simpleRequest("setting the preloads", [&](void* handle) {
            WdtControl control{};
            control.preload1 = preload1;
            control.preload2 = preload2;
            return WdtSetPreloadValues(handle, control);
        });
    }
    if (set->got_subcommand("prescaler")) {
        return simpleRequest("setting the prescaler",
                             [&](void* handle) { return WdtSetPrescaler(handle, prescaler); });
    }
    if (set->got_subcommand("mode")) {
        return simpleRequest("setting the mode",
                             [&](void* handle) { return WdtSetMode(handle, mode); });
    }
    if (set->got_subcommand("output")) {
        return simpleRequest("setting the output",
                             [&](void* handle) { return WdtSetOutputEnable(handle, output); });
    }
    if (app.got_subcommand("enable")) {
        return simpleRequest("enable", [](void* handle) { return WdtEnable(handle, 1); });
    }
    if (app.got_subcommand("disable")) {
        return simpleRequest("disable", [](void* handle) { return WdtEnable(handle, 0); });
    }
    if (ping->parsed()) {
        // Asks whether the option was given, not what the variable holds: without it, a single
        // ping is sent.
        if (ping->count("--every") != 0) {
            return keepPinging(every);
        }
        return simpleRequest("ping", [](void* handle) { return WdtPing(handle); });
    }
    // require_subcommand lets exactly one command through, so wait is what remains. A new
    // subcommand without its own branch above would end up here and wait for notifications.
    return waitForNotifications(count);
}
