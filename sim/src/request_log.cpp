#include "request_log.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace boardsim {

void RequestLog::record(const std::string& device, uint32_t code, std::span<const uint8_t> input) {
    if (entries_.size() == kCapacity) {
        entries_.pop_front();
    }
    LoggedRequest entry;
    entry.sequence = nextSequence_++;
    entry.device = device;
    entry.code = code;
    entry.inputLength = static_cast<uint32_t>(input.size());
    entry.input.assign(input.begin(), input.begin() + static_cast<ptrdiff_t>(
                                                          std::min(input.size(), kMaxInputBytes)));
    entries_.push_back(std::move(entry));
}

std::string formatLoggedRequest(const LoggedRequest& entry) {
    char head[96];
    std::snprintf(head, sizeof head, "%llu %s 0x%X %u ",
                  static_cast<unsigned long long>(entry.sequence), entry.device.c_str(), entry.code,
                  entry.inputLength);
    std::string line = head;
    static constexpr char kHex[] = "0123456789abcdef";
    for (const uint8_t byte : entry.input) {
        line += kHex[byte >> 4];
        line += kHex[byte & 15];
    }
    if (entry.input.empty()) {
        line += '-';
    }
    return line;
}

std::optional<LoggedRequest> parseLoggedRequest(const std::string& line) {
    std::istringstream in(line);
    LoggedRequest entry;
    std::string code;
    std::string bytes;
    if (!(in >> entry.sequence >> entry.device >> code >> entry.inputLength >> bytes) ||
        code.rfind("0x", 0) != 0) {
        return std::nullopt;
    }
    try {
        size_t used = 0;
        entry.code = static_cast<uint32_t>(std::stoul(code.substr(2), &used, 16));
        if (used != code.size() - 2) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (bytes != "-") {
        if (bytes.size() % 2 != 0) {
            return std::nullopt;
        }
        for (size_t i = 0; i < bytes.size(); i += 2) {
            unsigned value = 0;
            if (std::sscanf(bytes.c_str() + i, "%2x", &value) != 1) {
                return std::nullopt;
            }
            entry.input.push_back(static_cast<uint8_t>(value));
        }
    }
    return entry;
}

}  // namespace boardsim
