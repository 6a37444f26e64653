// A running board: its state, the device entries that serve it (each on a socket of
// its own) and the control channel that drives it, all served by one event loop thread. The
// board's state is used on that thread only; other threads reach it through control(), tick()
// and withState(), which run on the loop and wait for it. The loop moves the board on by itself
// whenever a timer of the board clock is due.
//
// The board registers its devices as entries (device_entry.h): KBIODD and PhysicalDrive0-5. A
// device's socket exists exactly while the entry is present (a drive while its disk is attached,
// the driver unless "driver absent"). After every control command and every request that may
// write, the non-volatile state of the entries is saved when it changed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_server_state.h"
#include "board_state_file.h"
#include "control_commands.h"
#include "control_server.h"
#include "device_entry.h"
#include "device_server.h"
#include "event_loop.h"
#include "kbio_device.h"

namespace sentrim::board {

struct BoardServerOptions {
    std::string root;       // devices in <root>/dev, the control socket in <root>/run
    std::string stateFile;  // empty: the board starts fresh and nothing is saved
    // The time the board clock runs on; tests may give one that stands still.
    WallClock clock = [] { return std::chrono::system_clock::now(); };
    // Where the board's data comes from (board.h): a simulation's models or a machine's hardware.
    BoardSources sources;
    // The control socket (boardsimctl) and the DUZI1 watchdog, which a board served from a
    // machine's hardware leaves out.
    bool controlChannel = true;
    bool watchdog = true;
    // Looks at every request before its device does: a reply refuses it there, nullopt lets it
    // through. Empty: every request goes through.
    std::function<std::optional<DriverReply>(const std::string& device,
                                             const DeviceRequest& request)>
        screen;
    // Told what the firmware did when the board came up (for instance that it started the
    // watchdog), and the problems met while running (a failed save), on the thread that met
    // them. Empty: nobody is told of the first, and the problems wait for takeWarning().
    std::function<void(const std::string&)> notice;
};

class BoardServer {
  public:
    explicit BoardServer(BoardServerOptions options);
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Before start(): one more device, or one more control verb (replacing one of its name).
    void addDevice(std::unique_ptr<DeviceEntry> device);
    void addVerb(ControlVerb verb);

    // Loads the saved state (if any), then serves the control socket and the devices. False with
    // `error` set on failure (a state file that cannot be read stops the start).
    bool start(std::string& error);
    // Stops serving (pending requests are cancelled with their connections) and saves the state.
    void stop();

    // One control command line; the reply lines end with "ok" or "error: ...". Any thread.
    std::vector<std::string> control(const std::string& line);
    // Moves the board on to its clock's time and runs the timers that are due. Any thread. The
    // board's loop does this by itself whenever a timer of the board clock is due and before
    // every request, so a daemon need not call it.
    void tick();
    // Runs `action` on the board's state on the loop thread and saves what it changed. Any
    // thread; the host program's own event sources raise their events through it.
    void withState(const std::function<void(BoardServerState&)>& action);

    std::string controlSocketPath() const;
    std::string deviceSocketPath(const std::string& device) const;

    // Problems met while running (a failed save), for the daemon to report; cleared when read.
    // Empty when BoardServerOptions::notice takes them as they come.
    std::optional<std::string> takeWarning();

  private:
    struct Device {
        std::unique_ptr<DeviceEntry> entry;
        std::unique_ptr<DeviceServer> server;
    };

    std::optional<DriverReply> dispatch(DeviceEntry& entry, DeviceRequest& request,
                                        const PendingRequest& pending);
    std::vector<std::string> runControl(const std::string& line);
    bool loadState(std::string& error);
    // The board moved on to now, its due timers run and what their alarms wrote saved; how long
    // until its next timer is due (nullopt: none is set). The loop's timekeeper.
    std::optional<std::chrono::nanoseconds> keepTime();
    // The firmware's start-up work on every device; the lines it logged.
    std::vector<std::string> powerUp();
    // A problem met while running: to the notice when there is one, else kept for takeWarning().
    void warn(std::string problem);
    BoardState currentState() const;
    // The marks of every device's kept state (DeviceEntry::keptStateMark): equal marks, equal
    // states.
    std::string keptStateMark() const;
    // Saves the entries' state when it changed; false (and a warning) when it could not.
    bool saveIfChanged(std::string& error);
    // Starts the socket of every present entry that has none and stops every absent one's.
    bool syncServers(std::string& error);
    CommandResult driverCommand(const ControlLine& line);

    BoardServerOptions options_;
    EventLoop loop_;
    BoardServerState state_;
    ControlVerbs verbs_;
    KbioDevice* kbio_ = nullptr;
    std::vector<Device> devices_;
    std::unique_ptr<ControlServer> controlServer_;
    std::optional<BoardState> saved_;
    // The last save failed: memory may hold a change the state file lacks.
    bool unsaved_ = false;
    std::mutex warningMutex_;
    std::optional<std::string> warning_;
    bool started_ = false;
    uint64_t keptRaised_ = 0;  // the alarms raised when the last change was kept
};

}  // namespace sentrim::board
