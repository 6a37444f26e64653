// A running simulated board: its state, the device sockets that serve it and the control
// channel that drives it. One mutex guards the state; every request and command runs under it.
// The driver socket KBIODD and one socket PhysicalDriveN per present drive serve the board; a
// drive's socket exists exactly while its disk is present.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "board_state_file.h"
#include "device_server.h"
#include "simulator_state.h"

namespace boardsim {

struct SimulatorOptions {
    std::string root;  // devices in <root>/dev, the control socket in <root>/run
    Scenario scenario = Scenario::kSteady;
    std::string stateFile;  // empty: the board starts fresh and nothing is saved
    WallClock clock = [] { return std::chrono::system_clock::now(); };
};

class BoardSimulator {
  public:
    explicit BoardSimulator(SimulatorOptions options);
    ~BoardSimulator();

    // Loads the saved state (if any) and starts serving. False with `error` set on failure.
    bool start(std::string& error);
    // Stops serving and saves the state.
    void stop();

    // One control command line; the reply lines end with "ok" or "error: ...".
    std::vector<std::string> control(const std::string& line);

    // Runs one KBIODD request as the driver would.
    DriverReply kbioRequest(uint32_t code, std::span<const uint8_t> input, uint32_t outputCapacity);
    // Runs one request to physical drive `drive` (0-5) as its driver would.
    DriverReply diskRequest(unsigned drive, uint32_t code, std::span<const uint8_t> input,
                            uint32_t outputCapacity);

    // Moves the living board on (demo scenario).
    void advance(std::chrono::milliseconds elapsed);

    std::string controlSocketPath() const;
    std::string deviceSocketPath(const std::string& device) const;

    // Problems met while running (a failed save), for the daemon to report; cleared when read.
    std::optional<std::string> takeWarning();

  private:
    bool setDriverPresent(bool present, std::string& error);
    std::vector<std::string> diskControl(const std::string& line);
    // Starts the socket of every present drive that has none and stops the socket of every
    // absent one. A drive whose socket cannot start is detached again. Needs presenceMutex_.
    bool syncDiskServersLocked(std::string& error);
    void saveIfChangedLocked();

    SimulatorOptions options_;
    std::mutex mutex_;
    SimulatorState state_;
    std::optional<BoardState> saved_;
    std::optional<std::string> warning_;
    // Guards starting and stopping the device servers; taken before mutex_, never after it.
    std::mutex presenceMutex_;
    DeviceServer kbioServer_;
    std::array<std::unique_ptr<DeviceServer>, kDriveSlots> diskServers_;
};

}  // namespace boardsim
