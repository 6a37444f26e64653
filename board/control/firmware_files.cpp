/*
 * Moves firmware data between files on the tool's side and the board server behind the control
 * client. runFirmwareFileCommand recognises a file form by its word count and verbs, gets all the
 * data from one side, and only then writes the other, so a failed read or fetch leaves the target
 * as it was. Failures return 1 with error set, while words that are no file form return nullopt
 * before anything is opened or sent.
 */
#include "firmware_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "control_commands.h"
#include "firmware_flash.h"
#include "parameter_record.h"
#include "sentrim/platform/safe_files.h"

namespace sentrim::board {

namespace {

constexpr size_t kBlockSize = FirmwareFlash::kBlockSize;

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return sentrim::platform::replaceFileAtomically(path, contents, 0644, error);
}

// The file's bytes, when it is a regular file of at most `largest` bytes.
std::optional<std::vector<uint8_t>> readFile(const std::string& path, size_t largest,
                                             std::string& error) {
    // Non-blocking, so that a FIFO named here is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // One byte more than allowed, so that a file too large shows itself: for a limit of 65536 the
    // loop stops at 65537 bytes, without reading the rest.
    std::vector<uint8_t> bytes(largest + 1);
    size_t filled = 0;
    struct stat status {};
    // Checked on the open descriptor, not the path, so the file tested is the one read.
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!ok) {
        error = path + ": not a regular file";
    }
    while (ok && filled < bytes.size()) {
        // A read may return fewer bytes than asked or be interrupted by a signal, so it is
        // repeated until end of file or a full buffer.
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            filled += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (ok && filled > largest) {
        error = path + ": larger than " + std::to_string(largest) + " bytes";
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    bytes.resize(filled);
    return bytes;
}

int failed(std::string& error, const std::string& message) {
    error = message;
    return 1;
}

// The fetch is the argument and has run before this is entered, so client.error() tells why bytes
// is empty.
int fetchInto(std::optional<std::vector<uint8_t>> bytes, const std::string& path,
              ControlClient& client, std::string& error) {
    if (!bytes) {
        return failed(error, client.error());
    }
    return writeFile(path, *bytes, error) ? 0 : 1;
}

}  // namespace

std::optional<int> runFirmwareFileCommand(ControlClient& client, const std::vector<std::string>& w,
                                          std::string& error) {
    if (w.size() < 3 || w[0] != "firmware") {
        return std::nullopt;
    }
    uint32_t block = 0;
    // The word count sets the file forms apart: the plain read has four words and the plain write
    // six.
    if (w.size() == 5 && w[1] == "flash" && (w[2] == "read" || w[2] == "write")) {
        if (!parseWord32(w[3], block)) {
            return failed(error, "no flash block " + w[3]);
        }
        if (w[2] == "read") {
            return fetchInto(client.flashBlock(block), w[4], client, error);
        }
        std::optional<std::vector<uint8_t>> bytes = readFile(w[4], kBlockSize, error);
        if (!bytes) {
            return 1;
        }
        // A 1000-byte file gets 64536 bytes of 0xFF after it; an empty file makes the whole block
        // 0xFF.
        bytes->resize(kBlockSize, 0xFF);
        return client.writeFlashBlock(block, *bytes) ? 0 : failed(error, client.error());
    }
    if (w.size() == 4 && w[1] == "parameters" && w[2] == "read") {
        return fetchInto(client.parameterRecord(), w[3], client, error);
    }
    if (w.size() == 4 && w[1] == "parameters" && w[2] == "write") {
        const std::optional<std::vector<uint8_t>> bytes =
            readFile(w[3], kParameterRecordSize, error);
        if (!bytes) {
            return 1;
        }
        // readFile only sets an upper limit, so a shorter file is caught here.
        if (bytes->size() != kParameterRecordSize) {
            return failed(error, w[3] + ": a parameter record is " +
                                     std::to_string(kParameterRecordSize) + " bytes");
        }
        return client.writeParameterRecord(*bytes) ? 0 : failed(error, client.error());
    }
    if (w.size() == 3 && w[1] == "image") {
        const std::optional<std::vector<uint8_t>> boot =
            client.flashBlock(FirmwareFlash::kBootBlock);
        // The log is fetched only once the boot block has arrived, so testing log alone covers
        // both, and client.error() belongs to the fetch that failed.
        const std::optional<std::vector<uint8_t>> log =
            boot ? client.flashBlock(FirmwareFlash::kErrorLogBlock) : std::nullopt;
        if (!log) {
            return failed(error, client.error());
        }
        std::vector<uint8_t> image(kFirmwareImageSize, 0xFF);
        std::copy(boot->begin(), boot->end(), image.begin());
        std::copy(log->begin(), log->end(), image.begin() + kFirmwareImageLogOffset);
        return writeFile(w[2], image, error) ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace sentrim::board
