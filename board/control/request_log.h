// The log of control requests the board's drivers received, for tests and for boardsimctl.
// Bounded: it keeps the newest kCapacity entries and the first kMaxInputBytes input bytes of each.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sentrim::board {

struct LoggedRequest {
    uint64_t sequence = 0;
    std::string device;  // "KBIODD", ...
    uint32_t code = 0;
    uint32_t inputLength = 0;  // the full length; `input` may hold fewer bytes
    std::vector<uint8_t> input;
};

class RequestLog {
  public:
    static constexpr size_t kCapacity = 4096;
    static constexpr size_t kMaxInputBytes = 256;

    void record(const std::string& device, uint32_t code, std::span<const uint8_t> input);
    std::vector<LoggedRequest> entries() const { return {entries_.begin(), entries_.end()}; }
    void clear() { entries_.clear(); }

  private:
    std::deque<LoggedRequest> entries_;
    uint64_t nextSequence_ = 1;
};

// One log entry as a text line: "<sequence> <device> <code in hex> <input length> <input hex>".
std::string formatLoggedRequest(const LoggedRequest& entry);
// The inverse of formatLoggedRequest; nullopt for a line it did not write.
std::optional<LoggedRequest> parseLoggedRequest(const std::string& line);

}  // namespace sentrim::board
