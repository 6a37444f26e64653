// Writing the log file: one open, one complete write and one close per mark or record.
#include "temperature_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "sentrim/platform/safe_files.h"

namespace sentrim::app {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kColumnHeader = "CPU_TEMP. MB_TEMP. CPU_FAN CASE_FAN1 CASE_FAN2 PROC_HOT";

std::tm systemLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// Shared by all logs of the process, so that two logs on the same file cannot interleave their
// lines either.
std::mutex& TemperatureLog::fileLock() {
    static std::mutex lock;
    return lock;
}

TemperatureLog::TemperatureLog(std::string path, LocalTime now)
    : path_(std::move(path)), now_(now ? std::move(now) : LocalTime(systemLocalTime)) {}

// Both marks are the time stamp's line followed by an empty line; the start mark then heads the
// records that follow with the column names.
bool TemperatureLog::writeStartMark() {
    return append(timeStampLine() + kLineEnd + kColumnHeader + kLineEnd);
}

bool TemperatureLog::writeStopMark() {
    return append(timeStampLine() + kLineEnd);
}

bool TemperatureLog::writeRecord(const LogRecord& record) {
    return append(formatLogRecord(record));
}

// The time stamp followed by the end of its line.
std::string TemperatureLog::timeStampLine() const {
    return formatLogTimeStamp(now_()) + kLineEnd;
}

bool TemperatureLog::append(const std::string& bytes) const {
    std::lock_guard<std::mutex> hold(fileLock());
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = platform::writeAll(fd, bytes.data(), bytes.size());
    // Everything is written by now; a failed close loses nothing that could still be reported.
    ::close(fd);
    return written;
}

}  // namespace sentrim::app
