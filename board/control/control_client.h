// A client of the board server's control socket, for boardsimctl and for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "request_log.h"

namespace sentrim::board {

class ControlClient {
  public:
    // Connects to the control socket of the board server serving `root`.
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
    // The firmware's flash block and parameter record (from their hex listings), and writes of
    // them: a block is written from offset 0 in lines of at most kMaxWriteLineBytes bytes; the
    // record is taken as it is.
    std::optional<std::vector<uint8_t>> flashBlock(uint32_t block);
    bool writeFlashBlock(uint32_t block, std::span<const uint8_t> bytes);
    std::optional<std::vector<uint8_t>> parameterRecord();
    bool writeParameterRecord(std::span<const uint8_t> bytes);
    // One named field of the record (the checksum made to hold again).
    bool setParameterField(const std::string& name, int64_t value);
    // The firmware function answers `status` in word 7: mode "once", "always" or "off".
    bool forceFirmwareStatus(uint32_t function, uint32_t status, const std::string& mode);

  private:
    // The bytes of a hex listing, which must come to `size` bytes.
    std::optional<std::vector<uint8_t>> hexListing(const std::string& line, size_t size);
    // "PREFIX OFFSET HEX" lines from offset 0 on.
    bool writeInLines(const std::string& prefix, std::span<const uint8_t> bytes);

    int fd_ = -1;
    std::string buffered_;
    std::string error_;
};

}  // namespace sentrim::board
