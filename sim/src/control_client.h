// A client of the simulator's control socket, for boardsimctl and for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "request_log.h"

namespace boardsim {

class ControlClient {
  public:
    // Connects to the control socket of the simulator serving `root`.
    explicit ControlClient(const std::string& root);
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Sends one command line. On "ok" returns the lines before it; on "error: ..." or a lost
    // connection returns nullopt and sets error().
    std::optional<std::vector<std::string>> command(const std::string& line);
    const std::string& error() const { return error_; }

    // Typed helpers over command(); false (or nullopt) on failure.
    bool setPort(uint16_t port, uint32_t value);
    bool setCmos(uint32_t index, uint8_t value);
    std::optional<uint8_t> cmos(uint32_t index);
    bool setPci(unsigned bus, unsigned device, unsigned function, unsigned offset, uint32_t value,
                int width = 4);
    bool refuse(uint32_t code, const std::string& mode, const std::string& device = "KBIODD");
    bool setDriverPresent(bool present);
    std::optional<uint64_t> driverConnections();
    std::optional<std::vector<LoggedRequest>> requestLog();
    bool clearLog();
    // An error event with these two words ("event raise").
    bool raiseErrorEvent(uint32_t word0, uint32_t word1);

  private:
    int fd_ = -1;
    std::string buffered_;
    std::string error_;
};

}  // namespace boardsim
