#include "error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_operations.h"
#include "kbio_api.h"

namespace sentrim::kbio {

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads the log out of an image file into `log`: the bytes at offset 65536, as many as the file
// has, zeros after them. Only a regular file is read, so a name that leads to a pipe or a device
// cannot keep the caller waiting; it is opened without blocking for the same reason.
Answer readImageLog(const std::string& name, std::vector<uint8_t>& log) {
    const FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return Answer::refused(errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return Answer::refused(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return Answer::refused(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    size_t done = 0;
    while (done < log.size()) {
        const ssize_t n = ::pread(file.get(), log.data() + done, log.size() - done,
                                  static_cast<off_t>(KBIO_ERROR_LOG_IMAGE_OFFSET + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Answer::refused(errno);
        }
        if (n == 0) {
            break;  // the file ends here; the rest of the log stays zero
        }
        done += static_cast<size_t>(n);
    }
    return Answer::done(1);
}

}  // namespace

Answer readErrorLog(ProcessState& state, std::span<uint8_t, KBIO_ERROR_LOG_SIZE> log) {
    uint32_t firstWord = 0;
    std::memcpy(&firstWord, log.data(), sizeof firstWord);
    if (firstWord == 0) {
        return readFlashBlock(state, log.data(), KBIO_ERROR_LOG_FLASH_BLOCK);
    }
    const void* end = std::memchr(log.data(), '\0', log.size());
    if (end == nullptr) {
        return Answer::refused(ENAMETOOLONG);
    }
    const std::string name(reinterpret_cast<const char*>(log.data()),
                           static_cast<const uint8_t*>(end) - log.data());
    std::vector<uint8_t> contents(log.size());
    const Answer read = readImageLog(name, contents);
    if (read.outcome == Outcome::kDone) {
        std::memcpy(log.data(), contents.data(), contents.size());
    }
    return read;
}

}  // namespace sentrim::kbio
