#include "board_simulator.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "control_commands.h"
#include "disk_driver.h"
#include "kbio_driver.h"

namespace boardsim {

namespace {

std::string driveDeviceName(unsigned drive) {
    return "PhysicalDrive" + std::to_string(drive);
}

}  // namespace

BoardSimulator::BoardSimulator(SimulatorOptions options)
    : options_(std::move(options)),
      state_(options_.scenario, options_.clock),
      kbioServer_(deviceSocketPath("KBIODD"),
                  [this](uint32_t code, std::span<const uint8_t> input, uint32_t capacity) {
                      return kbioRequest(code, input, capacity);
                  }) {
    for (unsigned drive = 0; drive < kDriveSlots; ++drive) {
        diskServers_[drive] = std::make_unique<DeviceServer>(
            deviceSocketPath(driveDeviceName(drive)),
            [this, drive](uint32_t code, std::span<const uint8_t> input, uint32_t capacity) {
                return diskRequest(drive, code, input, capacity);
            });
    }
}

BoardSimulator::~BoardSimulator() {
    stop();
}

std::string BoardSimulator::controlSocketPath() const {
    return options_.root + "/run/boardsim.control";
}

std::string BoardSimulator::deviceSocketPath(const std::string& device) const {
    return options_.root + "/dev/" + device;
}

bool BoardSimulator::start(std::string& error) {
    if (!options_.stateFile.empty()) {
        std::string loadError;
        if (std::optional<BoardState> loaded = loadBoardState(options_.stateFile, loadError)) {
            std::lock_guard lock(mutex_);
            state_.board.cmos.restore(loaded->cmos);
            saved_ = loaded;
        } else if (::access(options_.stateFile.c_str(), F_OK) == 0) {
            // An unreadable state is kept aside rather than overwritten.
            const std::string aside = options_.stateFile + ".bad";
            ::rename(options_.stateFile.c_str(), aside.c_str());
            warning_ = loadError + "; kept as " + aside + ", starting from a fresh board";
        }
    }
    // The drives come first: whoever waits for the driver socket finds the disks ready too.
    std::lock_guard presence(presenceMutex_);
    return syncDiskServersLocked(error) && kbioServer_.start(error);
}

void BoardSimulator::stop() {
    {
        std::lock_guard presence(presenceMutex_);
        kbioServer_.stop();
        for (const std::unique_ptr<DeviceServer>& server : diskServers_) {
            server->stop();
        }
    }
    std::lock_guard lock(mutex_);
    saveIfChangedLocked();
}

void BoardSimulator::saveIfChangedLocked() {
    if (options_.stateFile.empty()) {
        return;
    }
    BoardState current{state_.board.cmos.snapshot()};
    if (saved_ == current) {
        return;
    }
    std::string error;
    if (saveBoardState(options_.stateFile, current, error)) {
        saved_ = current;
    } else {
        warning_ = error;
    }
}

std::optional<std::string> BoardSimulator::takeWarning() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> warning;
    warning.swap(warning_);
    return warning;
}

DriverReply BoardSimulator::kbioRequest(uint32_t code, std::span<const uint8_t> input,
                                        uint32_t outputCapacity) {
    std::lock_guard lock(mutex_);
    state_.log.record("KBIODD", code, input);
    if (state_.refusals.consume("KBIODD", code)) {
        return DriverReply::failure(kStatusRefused);
    }
    DriverReply reply = handleKbioRequest(state_.board, code, input, outputCapacity);
    if (kbioRequestMayWrite(code)) {
        saveIfChangedLocked();
    }
    return reply;
}

DriverReply BoardSimulator::diskRequest(unsigned drive, uint32_t code,
                                        std::span<const uint8_t> input, uint32_t outputCapacity) {
    const std::string device = driveDeviceName(drive);
    std::lock_guard lock(mutex_);
    state_.log.record(device, code, input);
    const std::optional<AtaDisk>& disk = state_.board.disks.at(drive);
    // A disk detached while its socket is being taken down no longer answers.
    if (state_.refusals.consume(device, code) || !disk) {
        return DriverReply::failure(kStatusRefused);
    }
    return handleDiskRequest(*disk, drive, code, input, outputCapacity);
}

void BoardSimulator::advance(std::chrono::milliseconds elapsed) {
    std::lock_guard lock(mutex_);
    state_.board.advance(elapsed);
}

bool BoardSimulator::syncDiskServersLocked(std::string& error) {
    bool allServed = true;
    for (unsigned drive = 0; drive < kDriveSlots; ++drive) {
        bool present;
        {
            std::lock_guard lock(mutex_);
            present = state_.board.disks[drive].has_value();
        }
        DeviceServer& server = *diskServers_[drive];
        if (!present) {
            server.stop();
        } else if (!server.running() && !server.start(error)) {
            std::lock_guard lock(mutex_);
            state_.board.disks[drive].reset();
            allServed = false;
        }
    }
    return allServed;
}

std::vector<std::string> BoardSimulator::diskControl(const std::string& line) {
    std::lock_guard presence(presenceMutex_);
    CommandResult result;
    {
        std::lock_guard lock(mutex_);
        result = executeControlLine(state_, line);
    }
    std::string error;
    if (!syncDiskServersLocked(error)) {
        return {"error: " + error};
    }
    if (!result.ok) {
        return {"error: " + result.error};
    }
    result.lines.push_back("ok");
    return result.lines;
}

bool BoardSimulator::setDriverPresent(bool present, std::string& error) {
    std::lock_guard lock(presenceMutex_);
    if (!present) {
        kbioServer_.stop();
        return true;
    }
    return kbioServer_.start(error);
}

std::vector<std::string> BoardSimulator::control(const std::string& line) {
    const std::vector<std::string> words = splitWords(line);
    if (words.size() == 2 && words[0] == "driver" && words[1] == "connections") {
        return {std::to_string(kbioServer_.connectionsAccepted()), "ok"};
    }
    if (!words.empty() && words[0] == "driver") {
        std::string error = "usage: driver absent|present|connections";
        if (words.size() == 2 && (words[1] == "absent" || words[1] == "present") &&
            setDriverPresent(words[1] == "present", error)) {
            return {"ok"};
        }
        return {"error: " + error};
    }
    if (!words.empty() && words[0] == "disk") {
        return diskControl(line);
    }
    std::lock_guard lock(mutex_);
    CommandResult result = executeControlCommand(state_, words);
    saveIfChangedLocked();
    if (!result.ok) {
        return {"error: " + result.error};
    }
    result.lines.push_back("ok");
    return result.lines;
}

}  // namespace boardsim
