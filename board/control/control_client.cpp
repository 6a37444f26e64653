/*
 * Speaks the client side of a line-based control protocol over a Unix socket. command() does the
 * sending and receiving; the typed methods build a command line for it and turn the lines that
 * come back into values. A new request goes out only after the previous call has read its closing
 * line or failed, so replies carry no tags and are matched by order alone. Bytes read beyond a
 * line stay in buffered_ until they are used, and error_ keeps the text of the latest failure.
 */
#include "control_client.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "control_commands.h"
#include "firmware_commands.h"
#include "sentrim/platform/unix_socket.h"
#include "text_fields.h"

namespace sentrim::board {

namespace platform = sentrim::platform;

ControlClient::ControlClient(const std::string& root)
    : fd_(platform::connectUnixSocket(root + "/run/boardsim.control")) {
    // Construction completes even when the connect fails: fd_ stays negative, and command() then
    // returns nullopt at once and leaves this text in error_.
    if (fd_ < 0) {
        error_ = std::string("cannot reach the simulator: ") + std::strerror(errno);
    }
}

ControlClient::~ControlClient() {
    platform::closeQuietly(fd_);
}

// Reads until a closing line arrives, however the reply is cut into chunks. `line` must hold no
// newline of its own: the server would run it as two commands, and the second reply would be taken
// for the answer to the next call. A success doesn't clear error_, so error() tells something only
// after a failure.
std::optional<std::vector<std::string>> ControlClient::command(const std::string& line) {
    if (fd_ < 0) {
        return std::nullopt;
    }
    const std::string request = line + "\n";
    if (!platform::sendAll(fd_, request.data(), request.size())) {
        error_ = std::string("control connection lost: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (;;) {
        size_t newline;
        // Uses up whole lines before reading again, as one read may bring several. With
        // "0x1F\nok\n" buffered, the first pass takes "0x1F" and erases 5 characters, the second
        // meets "ok" and returns the one line.
        while ((newline = buffered_.find('\n')) != std::string::npos) {
            std::string reply = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            if (reply == "ok") {
                return lines;
            }
            // A prefix test, so the message after "error" is kept whole. Lines collected before it
            // are dropped.
            if (reply.rfind("error", 0) == 0) {
                error_ = reply;
                return std::nullopt;
            }
            lines.push_back(std::move(reply));
        }
        char chunk[4096];
        const ssize_t n = platform::receiveSome(fd_, chunk, sizeof chunk);
        // End of stream and a failed read count alike: without the closing line the reply is
        // incomplete, so its lines are not returned.
        if (n <= 0) {
            error_ = "control connection lost";
            return std::nullopt;
        }
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

bool ControlClient::setPort(uint16_t port, uint32_t value) {
    return command("port set " + std::to_string(port) + " " + std::to_string(value)).has_value();
}

bool ControlClient::setCmos(uint32_t index, uint8_t value) {
    // to_string() promotes the byte to int, so 65 is sent as "65" and not as the letter A.
    return command("cmos set " + std::to_string(index) + " " + std::to_string(value)).has_value();
}

std::optional<uint8_t> ControlClient::cmos(uint32_t index) {
    const auto lines = command("cmos get " + std::to_string(index));
    int64_t value = 0;
    // A good reply is exactly one line, such as "0x1F", which parseNumber() turns into 31.
    if (!lines || lines->size() != 1 || !parseNumber(lines->front(), value)) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

bool ControlClient::setPci(unsigned bus, unsigned device, unsigned function, unsigned offset,
                           uint32_t value, int width) {
    // The width is sent even when it is the default 4, so the command has eight words and the
    // server's own default never applies.
    return command("pci set " + std::to_string(bus) + " " + std::to_string(device) + " " +
                   std::to_string(function) + " " + std::to_string(offset) + " " +
                   std::to_string(value) + " " + std::to_string(width))
        .has_value();
}

bool ControlClient::refuse(uint32_t code, const std::string& mode, const std::string& device) {
    // The device comes first on the wire though it is the last parameter here. Naming it each time
    // selects the four-word form of the command.
    return command("refuse " + device + " " + std::to_string(code) + " " + mode).has_value();
}

bool ControlClient::setDriverPresent(bool present) {
    return command(present ? "driver present" : "driver absent").has_value();
}

std::optional<uint64_t> ControlClient::driverConnections() {
    const auto lines = command("driver connections");
    int64_t value = 0;
    // The sign is checked before the cast, which would turn -1 into a huge count.
    if (!lines || lines->size() != 1 || !parseNumber(lines->front(), value) || value < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(value);
}

std::optional<std::vector<LoggedRequest>> ControlClient::requestLog() {
    const auto lines = command("log");
    if (!lines) {
        return std::nullopt;
    }
    std::vector<LoggedRequest> entries;
    // One unreadable line fails the whole call, so a caller never gets a log with gaps. An empty
    // log is a success with no entries.
    for (const std::string& line : *lines) {
        std::optional<LoggedRequest> entry = parseLoggedRequest(line);
        if (!entry) {
            error_ = "unreadable log line: " + line;
            return std::nullopt;
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

bool ControlClient::clearLog() {
    return command("log clear").has_value();
}

bool ControlClient::raiseErrorEvent(uint32_t word0, uint32_t word1) {
    return command("event raise " + std::to_string(word0) + " " + std::to_string(word1))
        .has_value();
}

std::optional<std::vector<uint8_t>> ControlClient::hexListing(const std::string& line,
                                                              size_t size) {
    const auto lines = command(line);
    if (!lines) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (const std::string& text : *lines) {
        std::vector<uint8_t> part;
        if (!parseHexBytes(text, part)) {
            error_ = "unreadable hex line: " + text;
            return std::nullopt;
        }
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    // The listing may be split into lines of any length; only the total counts.
    if (bytes.size() != size) {
        error_ = "the simulator sent " + std::to_string(bytes.size()) + " bytes, not " +
                 std::to_string(size);
        return std::nullopt;
    }
    return bytes;
}

// Each line waits for its "ok" before the next is sent. If the limit were 16, 40 bytes would go
// out at offsets 0, 16 and 32 with 16, 16 and 8 bytes. A failure stops the loop and doesn't undo
// the lines sent before it; empty input sends nothing and returns true.
bool ControlClient::writeInLines(const std::string& prefix, std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += kMaxWriteLineBytes) {
        std::string line = prefix + " " + std::to_string(at) + " ";
        appendHex(line, bytes.subspan(at, std::min(kMaxWriteLineBytes, bytes.size() - at)));
        if (!command(line)) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<uint8_t>> ControlClient::flashBlock(uint32_t block) {
    return hexListing("firmware flash read " + std::to_string(block), FirmwareFlash::kBlockSize);
}

bool ControlClient::writeFlashBlock(uint32_t block, std::span<const uint8_t> bytes) {
    return writeInLines("firmware flash write " + std::to_string(block), bytes);
}

std::optional<std::vector<uint8_t>> ControlClient::parameterRecord() {
    return hexListing("firmware parameters read", kParameterRecordSize);
}

bool ControlClient::writeParameterRecord(std::span<const uint8_t> bytes) {
    return writeInLines("firmware parameters write", bytes);
}

bool ControlClient::setParameterField(const std::string& name, int64_t value) {
    return command("firmware parameters set " + name + " " + std::to_string(value)).has_value();
}

bool ControlClient::forceFirmwareStatus(uint32_t function, uint32_t status,
                                        const std::string& mode) {
    const std::string line = "firmware status " + std::to_string(function) + " " +
                             (mode == "off" ? mode : std::to_string(status) + " " + mode);
    return command(line).has_value();
}

}  // namespace sentrim::board
