// The temperature log: a plain text file to which the monitor appends a start mark when logging
// is switched on, one record per sampling cycle, and a stop mark when it is switched off.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "log_record.h"

namespace sentrim::app {

// The local date and time as the marks show it, 24 characters in the form
// "Wed Dec 16 09:05:03 2026": English weekday and month abbreviations whatever the locale, the
// day with a leading zero. A weekday or month outside its range shows as "???".
std::string formatLogTimeStamp(const std::tm& local);

// One record line: the six fields in decimal, separated by single spaces, ended by CR LF.
std::string formatLogRecord(const LogRecord& record);

// Appends marks and records to the log file. The file is opened (and created with mode 0644
// when missing) for every single write and closed right after it, so nothing keeps it open
// between writes. One lock, shared by every log of the process, is held from each open to its
// close, so the lines that the UI thread and the sampling worker write never interleave.
class TemperatureLog {
  public:
    // The lock held from each open of a log file to its close, shared by every log of the
    // process. Whoever holds it keeps every log write waiting, before its open.
    static std::mutex& fileLock();

    // Supplies the local time for the marks, on the thread that writes the mark; the default
    // reads the system clock.
    using LocalTime = std::function<std::tm()>;

    // A relative `path` lies in the current directory at the time of each write.
    explicit TemperatureLog(std::string path = "templog.txt", LocalTime now = {});

    // The time stamp, an empty line and the column header. False when the file cannot be
    // opened or the mark cannot be written completely.
    bool writeStartMark();
    // The time stamp and an empty line. False as for the start mark.
    bool writeStopMark();
    // One record line. False as for the start mark.
    bool writeRecord(const LogRecord& record);

    const std::string& path() const { return path_; }

  private:
    std::string timeStampLine() const;
    bool append(const std::string& bytes) const;

    std::string path_;
    LocalTime now_;
};

}  // namespace sentrim::app
