/*
 * Runs a board behind sockets: each device entry is paired with a server whose requests go through
 * dispatch(), while control lines go through runControl(). Both use the one state_ on the loop
 * thread, and callers elsewhere get there through loop_.call(). start() loads the saved state,
 * starts the loop, powers up the devices and then opens the sockets; stop() closes the sockets and
 * saves while the loop still runs. saved_ holds the state last known to match the file, and
 * comparing against it decides whether a save is needed. keepTime() lets timers run between
 * requests.
 */
#include "board_server.h"

#include "disk_device.h"
#include "duzi_device.h"
#include "kbio_driver.h"
#include "plug_and_play_listing.h"
#include "power_commands.h"
#include "sentrim/platform/safe_files.h"

namespace sentrim::board {

// The sources are moved out of options_ into the board, so options_.sources must not be read after
// this; the clock is copied.
BoardServer::BoardServer(BoardServerOptions options)
    : options_(std::move(options)),
      state_(options_.clock, std::move(options_.sources)),
      verbs_(ControlVerbs::standard()) {
    loop_.setTimekeeper([this] { return keepTime(); });
    auto kbio = std::make_unique<KbioDevice>();
    kbio_ = kbio.get();
    // The driver must be the first device added: driverCommand() takes its server from
    // devices_.front(), and syncServers() starts the last entry first. The raw pointer kbio_ stays
    // valid because devices_ keeps the entry.
    addDevice(std::move(kbio));
    for (unsigned drive = 0; drive < kDriveSlots; ++drive) {
        addDevice(std::make_unique<DiskDevice>(
            drive, [this](std::function<void()> task) { loop_.post(std::move(task)); }));
    }
    if (options_.watchdog) {
        addDevice(std::make_unique<DuziDevice>());
    }
    verbs_.add(registryVerb(options_.root));
    verbs_.add(
        {"driver", "driver absent|present|connections",
         [this](BoardServerState&, const ControlLine& line) { return driverCommand(line); }});
    if (options_.controlChannel) {
        controlServer_ = std::make_unique<ControlServer>(
            loop_, controlSocketPath(),
            [this](const std::string& line) { return runControl(line); });
    }
}

BoardServer::~BoardServer() {
    stop();
}

std::string BoardServer::controlSocketPath() const {
    return options_.root + "/run/boardsim.control";
}

std::string BoardServer::deviceSocketPath(const std::string& device) const {
    return options_.root + "/dev/" + device;
}

void BoardServer::addDevice(std::unique_ptr<DeviceEntry> device) {
    // The reference is taken before the pointer is moved into devices_. The entry itself stays
    // where it is on the heap, so the callbacks can hold the reference even when the vector grows
    // and moves its elements.
    DeviceEntry& entry = *device;
    auto server = std::make_unique<DeviceServer>(
        loop_, deviceSocketPath(entry.name()),
        [this, &entry](DeviceRequest& request, const PendingRequest& pending) {
            return dispatch(entry, request, pending);
        },
        [this, &entry](const PendingRequest& pending) { entry.cancel(state_, pending); });
    devices_.push_back({std::move(device), std::move(server)});
}

void BoardServer::addVerb(ControlVerb verb) {
    verbs_.add(std::move(verb));
}

bool BoardServer::start(std::string& error) {
    if (started_) {
        return true;
    }
    // The plug-and-play listing is in place before any device socket exists, so whoever waits for
    // the board finds its devices listed.
    if (!loadState(error) || !writePlugAndPlayListing(state_.board.pci, options_.root, error) ||
        !loop_.start(error)) {
        return false;
    }
    bool served = false;
    // The control socket comes first, so that whoever waits for a device can drive the board;
    // the devices then start in reverse order, so KBIODD, whose socket tells that the board is
    // ready, comes last.
    loop_.call([&] {
        powerUp();
        served = (!controlServer_ || controlServer_->start(error)) && syncServers(error);
    });
    // Set even when serving failed, because stop() returns at once unless started_ is true and the
    // loop is already running by now.
    started_ = true;
    if (!served) {
        stop();
    }
    return served;
}

void BoardServer::stop() {
    if (!started_) {
        return;
    }
    // The sockets close before the save, so the saved state includes the last request served. This
    // has to run before loop_.stop(), since the state may be used on the loop thread only.
    loop_.call([&] {
        if (controlServer_) {
            controlServer_->stop();
        }
        for (Device& device : devices_) {
            device.server->stop();
        }
        std::string error;
        saveIfChanged(error);
    });
    loop_.stop();
    started_ = false;
}

// Runs at start and again when a control command switches the board on. Each non-empty notice goes
// both to options_.notice and to the caller, which lets runControl() put it in its reply.
std::vector<std::string> BoardServer::powerUp() {
    std::vector<std::string> notices;
    for (Device& device : devices_) {
        std::string notice = device.entry->powerUp(state_);
        if (notice.empty()) {
            continue;
        }
        if (options_.notice) {
            options_.notice(notice);
        }
        notices.push_back(std::move(notice));
    }
    return notices;
}

// Gives each device its section of the state file, then acts on the outcome. A missing file is a
// normal first start, an unusable one stops the start, and a malformed one is set aside so that
// the board can begin fresh.
bool BoardServer::loadState(std::string& error) {
    if (options_.stateFile.empty()) {
        return true;
    }
    // Saves that a crash cut short left their temporary files; nothing will finish them.
    sentrim::platform::removeStaleTemporaries(options_.stateFile);
    LoadedBoardState loaded = loadBoardState(options_.stateFile);
    std::string problem = loaded.problem;
    bool restored = loaded.outcome == LoadedBoardState::Outcome::kLoaded;
    for (Device& device : devices_) {
        const std::string section = device.entry->stateSection();
        if (!restored || section.empty()) {
            continue;
        }
        const auto it = loaded.state.sections.find(section);
        if (it == loaded.state.sections.end()) {
            // A section absent from an otherwise good file resets that device alone; the others
            // keep what they restored.
            device.entry->reset(state_);
        } else if (!device.entry->restoreState(state_, it->second, problem)) {
            problem = options_.stateFile + ": " + problem;
            // One rejected section makes the whole file malformed. The remaining devices are
            // skipped here and all are reset below, including those already restored, so the board
            // never runs on a mixture of old and fresh state.
            restored = false;
            loaded.outcome = LoadedBoardState::Outcome::kMalformed;
        }
    }
    switch (loaded.outcome) {
        case LoadedBoardState::Outcome::kLoaded:
            // The baseline is taken from the devices after restoring, so later comparisons are
            // between two results of currentState(). For a missing or malformed file saved_ stays
            // empty, which makes the first saveIfChanged() write the file.
            saved_ = currentState();
            return true;
        case LoadedBoardState::Outcome::kMissing:
            return true;
        case LoadedBoardState::Outcome::kUnusable:
            error = problem;
            return false;
        case LoadedBoardState::Outcome::kMalformed:
            break;
    }
    for (Device& device : devices_) {
        device.entry->reset(state_);
    }
    const std::optional<std::string> aside = keepBadStateFile(options_.stateFile, error);
    if (!aside) {
        return false;
    }
    warn(problem + "; kept as " + *aside + ", starting from a fresh board");
    return true;
}

BoardState BoardServer::currentState() const {
    BoardState current;
    for (const Device& device : devices_) {
        const std::string section = device.entry->stateSection();
        if (!section.empty()) {
            device.entry->saveState(state_, current.sections[section]);
        }
    }
    return current;
}

std::string BoardServer::keptStateMark() const {
    std::string mark;
    for (const Device& device : devices_) {
        mark += device.entry->keptStateMark(state_);
    }
    return mark;
}

// Compares the full state with saved_ and writes only on a difference. After a failed write saved_
// keeps its old value, so the next call sees the difference again and retries. Without a state
// file it reports success and does nothing.
bool BoardServer::saveIfChanged(std::string& error) {
    if (options_.stateFile.empty()) {
        return true;
    }
    BoardState current = currentState();
    if (saved_ == current) {
        unsaved_ = false;
        return true;
    }
    if (!saveBoardState(options_.stateFile, current, error)) {
        warn(error + " (the change stays in memory)");
        unsaved_ = true;
        return false;
    }
    saved_ = std::move(current);
    unsaved_ = false;
    return true;
}

void BoardServer::warn(std::string problem) {
    if (options_.notice) {
        options_.notice(problem);
        return;
    }
    // Warnings are stored by the thread that met the problem and may be taken by another, hence
    // the lock. Only the latest one is kept.
    std::lock_guard lock(warningMutex_);
    warning_ = std::move(problem);
}

std::optional<std::string> BoardServer::takeWarning() {
    std::lock_guard lock(warningMutex_);
    std::optional<std::string> warning;
    warning.swap(warning_);
    return warning;
}

// The order of the checks matters: a request is logged even if it is then refused, and refusal
// rules come before the screen, which comes before the power check. A request stopped by any of
// them does not move the board's time on. An empty result means that there is no reply yet.
std::optional<DriverReply> BoardServer::dispatch(DeviceEntry& entry, DeviceRequest& request,
                                                 const PendingRequest& pending) {
    const std::string name = entry.name();
    state_.log.record(name, request.code, request.input);
    if (state_.refusals.consume(name, request.code)) {
        return DriverReply::failure(kStatusRefused);
    }
    if (options_.screen) {
        if (std::optional<DriverReply> refusal = options_.screen(name, request)) {
            return refusal;
        }
    }
    if (!state_.board.power.on()) {
        return DriverReply::failure(kStatusPoweredOff);
    }
    // The readings and timers as of now, however long the loop slept.
    state_.board.catchUp();
    const bool mayWrite = !options_.stateFile.empty() && entry.requestMayWrite(request);
    if (!mayWrite) {
        return entry.dispatch(state_, request, pending);
    }
    // Whether the request changed the kept state is told by its mark, which is cheap to take:
    // the whole state is taken only to save a change (or one an earlier save could not keep).
    const std::string before = keptStateMark();
    std::optional<DriverReply> reply = entry.dispatch(state_, request, pending);
    const bool changed = keptStateMark() != before;
    // An earlier failed save is retried here even if this request changed nothing. If that retry
    // fails too, the reply still stands, because this request lost nothing; only a request that
    // made a change is answered with kStatusNotSaved.
    if (!changed && !unsaved_) {
        return reply;  // nothing to save
    }
    std::string error;
    if (!saveIfChanged(error) && changed && reply) {
        // Done in memory but not kept: the caller must not take it as saved.
        return DriverReply::failure(kStatusNotSaved);
    }
    return reply;
}

// Makes the sockets match which entries are present, and may be repeated freely since running
// servers are left alone. One failure does not stop the loop, so the remaining devices are still
// served; `error` then describes the last failure.
bool BoardServer::syncServers(std::string& error) {
    bool allServed = true;
    for (auto it = devices_.rbegin(); it != devices_.rend(); ++it) {
        DeviceServer& server = *it->server;
        if (!it->entry->present(state_)) {
            server.stop();
        } else if (!server.running() && !server.start(error)) {
            allServed = false;
        }
    }
    return allServed;
}

CommandResult BoardServer::driverCommand(const ControlLine& line) {
    const std::vector<std::string>& words = line.words;
    if (words.size() == 2 && words[1] == "connections") {
        CommandResult result;
        result.lines.push_back(std::to_string(devices_.front().server->connectionsAccepted()));
        return result;
    }
    if (words.size() == 2 && (words[1] == "absent" || words[1] == "present")) {
        kbio_->setPresent(words[1] == "present");
        return {};
    }
    return commandFailure("usage: driver absent|present|connections");
}

std::vector<std::string> BoardServer::runControl(const std::string& line) {
    // The mark is left empty without a state file; saveIfChanged() then succeeds, so the
    // comparison further down is never reached.
    const std::optional<std::string> before =
        options_.stateFile.empty() ? std::nullopt : std::optional(keptStateMark());
    const bool wasOn = state_.board.power.on();
    CommandResult result = verbs_.run(state_, line);
    // The start-up work is done only on the change from off to on, not when a command finds the
    // board already running.
    if (!wasOn && state_.board.power.on()) {
        for (std::string& notice : powerUp()) {
            result.lines.push_back(std::move(notice));
        }
    }
    std::string error;
    // Commands such as "driver absent" only set a flag; the socket is opened or closed here,
    // before the reply is given.
    if (!syncServers(error)) {
        return {"error: " + error};
    }
    if (!result.ok) {
        return {"error: " + result.error};
    }
    // A command that changed nothing is not failed by an earlier change that is still unsaved.
    if (!saveIfChanged(error) && before != keptStateMark()) {
        return {"error: the change could not be saved: " + error +
                "; it stays in memory and is saved with the next change that can be"};
    }
    result.lines.push_back("ok");
    return result.lines;
}

std::vector<std::string> BoardServer::control(const std::string& line) {
    std::vector<std::string> reply;
    loop_.call([&] { reply = runControl(line); });
    return reply;
}

// Tells the loop how long it may sleep. A timer due in 250 ms gives 250 ms; one already 5 ms late
// gives zero, not a negative wait.
std::optional<std::chrono::nanoseconds> BoardServer::keepTime() {
    Board& board = state_.board;
    board.catchUp();
    // The firmware's alarms write the error log and the CMOS: keep them.
    if (board.alarmWatch.raised() != keptRaised_) {
        keptRaised_ = board.alarmWatch.raised();
        std::string error;
        saveIfChanged(error);
    }
    // Asked after catchUp(), so that timers which have just run do not count as the next wake.
    const std::optional<BoardClock::TimePoint> due = board.clock.nextWake();
    if (!due) {
        return std::nullopt;
    }
    return std::max(std::chrono::nanoseconds::zero(),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(*due - board.clock.now()));
}

void BoardServer::tick() {
    loop_.call([&] { keepTime(); });
}

void BoardServer::withState(const std::function<void(BoardServerState&)>& action) {
    loop_.call([&] {
        action(state_);
        // The action may change anything, so the full comparison is made without consulting the
        // marks first.
        std::string error;
        saveIfChanged(error);
    });
}

}  // namespace sentrim::board
