/*
 * Exercises the temperature log from the text of one line up to two threads writing at once. The
 * format tests run tables of cases through the formatting functions. The file tests build a log
 * over a path in a fresh directory, give it a clock that returns fixed times, and compare the
 * resulting file byte for byte. The remaining tests cover paths that do not open, a device that
 * rejects writes, and the lock that keeps whole writes apart.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temperature_log.h"
#include "temporary_directory.h"

namespace {

using sentrim::app::formatLogRecord;
using sentrim::app::formatLogTimeStamp;
using sentrim::app::LogRecord;
using sentrim::app::TemperatureLog;

// Converts calendar numbers to the offsets std::tm uses: year 2026 and month 12 become 126 and 11.
// Nothing is normalised or derived, so the weekday (0 is Sunday) is stored as given and month 13
// stays as the out-of-range value 12.
std::tm localTime(int year, int month, int day, int hour, int minute, int second, int weekday) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = weekday;
    return t;
}

// A fresh directory for the test's files, removed with everything in it afterwards.
class LogDirectory : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with paths
    // built from an empty directory name.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    std::string file(const char* name) const { return dir_.file(name); }

    // Returns the bytes unchanged, CR LF included. A file that cannot be opened reads as an empty
    // string, so a comparison with expected text fails.
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // GoogleTest builds a new fixture object for each test, so tests never share a directory.
    sentrim::testing::TemporaryDirectory dir_{"templog"};
};

// Whether any file descriptor of this process refers to `path`.
bool processHoldsOpen(const std::string& path) {
    // canonical() throws for a path that does not exist, so call this only once the file has been
    // written. Links are resolved because the entries under /proc/self/fd name the final file.
    const std::filesystem::path target = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be gone by the time its link is read; with an error_code such an entry
        // is passed over instead of throwing.
        std::error_code error;
        const auto link = std::filesystem::read_symlink(entry.path(), error);
        if (!error && link == target) {
            return true;
        }
    }
    return false;
}

TEST(LogLineFormat, TimeStampHasTheFixedLayout) {
    struct Case {
        std::tm local;
        const char* text;
    };
    // The names come from the tm fields alone, so weekday 1 must give Mon. The last two rows lie
    // just outside both tables: months 13 and 0 are stored as 12 and -1, weekdays as 7 and -1.
    const Case cases[] = {
        {localTime(2026, 12, 16, 9, 5, 3, 3), "Wed Dec 16 09:05:03 2026"},
        {localTime(2023, 1, 1, 0, 0, 0, 0), "Sun Jan 01 00:00:00 2023"},
        {localTime(1999, 10, 31, 23, 59, 59, 6), "Sat Oct 31 23:59:59 1999"},
        {localTime(2024, 2, 29, 12, 30, 7, 4), "Thu Feb 29 12:30:07 2024"},
        {localTime(2025, 5, 9, 7, 8, 9, 1), "Mon May 09 07:08:09 2025"},
        // Out-of-range names never read past their tables.
        {localTime(2025, 13, 9, 7, 8, 9, 7), "??? ??? 09 07:08:09 2025"},
        {localTime(2025, 0, 9, 7, 8, 9, -1), "??? ??? 09 07:08:09 2025"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string stamp = formatLogTimeStamp(c.local);
        EXPECT_EQ(stamp, c.text);
        EXPECT_EQ(stamp.size(), 24u);
    }
}

TEST(LogLineFormat, RecordIsSixDecimalFieldsEndedByCrLf) {
    struct Case {
        LogRecord record;
        const char* line;
    };
    // Fields are neither padded nor narrowed: both ends of the int32_t range must come out in
    // full, with one space between fields.
    const Case cases[] = {
        {{45, 38, 3214, 2410, 0, 0}, "45 38 3214 2410 0 0\r\n"},
        {{-1, -1, 0, 0, 0, 1}, "-1 -1 0 0 0 1\r\n"},
        {{-128, 127, 12, 7, 0, 0}, "-128 127 12 7 0 0\r\n"},
        {{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, 1},
         "-2147483648 2147483647 2147483647 -2147483648 0 1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(formatLogRecord(c.record), c.line);
    }
}

using TemperatureLogFile = LogDirectory;

TEST_F(TemperatureLogFile, MarksAndRecordsAreAppendedInOrder) {
    const std::string path = file("templog.txt");
    // One entry for each expected reading of the time: the first goes to the start mark, the
    // second to the stop mark. A third reading would make at() throw.
    std::vector<std::tm> clock = {localTime(2026, 12, 16, 9, 5, 3, 3),
                                  localTime(2026, 12, 16, 9, 7, 41, 3)};
    std::size_t reads = 0;
    TemperatureLog log(path, [&] { return clock.at(reads++); });

    // The mask belongs to the whole process and takes effect when the first write creates the
    // file. Fixing it at 022 makes the mode check below independent of the caller's mask: a
    // requested 0666 comes out as 0644.
    const mode_t previousMask = ::umask(022);
    ASSERT_TRUE(log.writeStartMark());
    ::umask(previousMask);
    ASSERT_TRUE(log.writeRecord({45, 38, 3214, 2410, 0, 0}));
    ASSERT_TRUE(log.writeRecord({-1, 39, 3200, 2400, 0, 1}));
    ASSERT_TRUE(log.writeStopMark());

    // Both marks are a time stamp and an empty line; only the start mark adds the column heading.
    EXPECT_EQ(contents(path),
              "Wed Dec 16 09:05:03 2026\r\n"
              "\r\n"
              "CPU_TEMP. MB_TEMP. CPU_FAN CASE_FAN1 CASE_FAN2 PROC_HOT\r\n"
              "45 38 3214 2410 0 0\r\n"
              "-1 39 3200 2400 0 1\r\n"
              "Wed Dec 16 09:07:41 2026\r\n"
              "\r\n");
    EXPECT_EQ(reads, 2u);  // the time is read for the marks only

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_FALSE(processHoldsOpen(path));
}

TEST_F(TemperatureLogFile, KeepsWhatTheFileHeldAndClosesItAfterEveryWrite) {
    const std::string path = file("templog.txt");
    // The temporary stream is destroyed at the end of this statement, so its text is in the file
    // before the log first opens it.
    std::ofstream(path, std::ios::binary) << "earlier run\r\n";
    TemperatureLog log(path, [] { return localTime(2025, 3, 2, 18, 0, 1, 0); });

    ASSERT_TRUE(log.writeStartMark());
    EXPECT_FALSE(processHoldsOpen(path));
    ASSERT_TRUE(log.writeRecord({30, 31, 1000, 900, 0, 0}));
    EXPECT_FALSE(processHoldsOpen(path));
    // A second start mark while logging is on starts another section of the same file.
    ASSERT_TRUE(log.writeStartMark());
    EXPECT_FALSE(processHoldsOpen(path));

    EXPECT_EQ(contents(path),
              "earlier run\r\n"
              "Sun Mar 02 18:00:01 2025\r\n\r\n"
              "CPU_TEMP. MB_TEMP. CPU_FAN CASE_FAN1 CASE_FAN2 PROC_HOT\r\n"
              "30 31 1000 900 0 0\r\n"
              "Sun Mar 02 18:00:01 2025\r\n\r\n"
              "CPU_TEMP. MB_TEMP. CPU_FAN CASE_FAN1 CASE_FAN2 PROC_HOT\r\n");
}

TEST_F(TemperatureLogFile, DefaultPathIsTemplogInTheCurrentDirectory) {
    // The current directory is shared by the whole process. The result is therefore kept in a
    // variable and asserted only after the old directory is back, so a failed write cannot leave
    // later tests inside a directory that is being removed.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    const bool written = TemperatureLog().writeRecord({1, 2, 3, 4, 0, 0});
    std::filesystem::current_path(previous);

    ASSERT_TRUE(written);
    EXPECT_EQ(contents(file("templog.txt")), "1 2 3 4 0 0\r\n");
}

// Covers two ways an open can fail: the parent directory is absent, or the path itself names a
// directory. Neither may be repaired by creating something.
TEST_F(TemperatureLogFile, UnopenablePathFailsAndCreatesNothing) {
    const std::string inMissingDirectory = file("missing/templog.txt");
    const std::string aDirectory = file("adir");
    ASSERT_TRUE(std::filesystem::create_directory(aDirectory));

    for (const std::string& path : {inMissingDirectory, aDirectory}) {
        SCOPED_TRACE(path);
        TemperatureLog log(path, [] { return localTime(2025, 3, 2, 18, 0, 1, 0); });
        EXPECT_FALSE(log.writeStartMark());
        EXPECT_FALSE(log.writeRecord({45, 38, 3214, 2410, 0, 0}));
        EXPECT_FALSE(log.writeStopMark());
    }
    EXPECT_FALSE(std::filesystem::exists(file("missing")));
    EXPECT_TRUE(std::filesystem::is_empty(aDirectory));
}

TEST(TemperatureLogWriteError, AWriteThatFailsAfterTheOpenIsReported) {
    // The Linux device /dev/full opens normally and answers writes with "no space left". Buffered
    // output meets that error only when it is flushed or closed, so a log that checked nothing but
    // the open would report success here.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    TemperatureLog log("/dev/full", [] { return localTime(2025, 3, 2, 18, 0, 1, 0); });
    EXPECT_FALSE(log.writeRecord({45, 38, 3214, 2410, 0, 0}));
    EXPECT_FALSE(log.writeStartMark());
}

// Every write takes the lock before it opens the file and keeps it until the file is closed:
// while the test holds it, a write neither finishes nor even creates the file.
TEST_F(TemperatureLogFile, AWriteWaitsForTheLockBeforeItOpensTheFile) {
    const std::string path = file("templog.txt");
    TemperatureLog log(path, [] { return localTime(2026, 12, 16, 9, 5, 3, 3); });
    // Atomic because the writer thread may set it while this thread reads it.
    std::atomic<bool> finished{false};
    // Taken before the thread exists, so the writer cannot get in first.
    std::unique_lock<std::mutex> held(TemperatureLog::fileLock());
    std::thread writer([&] {
        EXPECT_TRUE(log.writeRecord({11, 22, 3333, 4444, 0, 1}));
        finished = true;
    });
    // A write that ignored the lock would be done long before this.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // These checks must not be fatal ones: returning early would destroy a joinable std::thread,
    // which terminates the program.
    EXPECT_FALSE(finished);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Unlocking has to come before join(), or each thread would wait for the other.
    held.unlock();
    writer.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(contents(path), "11 22 3333 4444 0 1\r\n");
}

TEST_F(TemperatureLogFile, LinesOfTwoThreadsNeverInterleave) {
    const std::string path = file("templog.txt");
    TemperatureLog log(path, [] { return localTime(2026, 12, 16, 9, 5, 3, 3); });
    // Gives 300 records against 150 start and 150 stop marks, 600 writes in all.
    constexpr int kRecordsPerThread = 300;

    // One thread plays the sampling worker, the other the UI thread with its marks.
    std::thread worker([&] {
        for (int i = 0; i < kRecordsPerThread; ++i) {
            EXPECT_TRUE(log.writeRecord({11, 22, 3333, 4444, 0, 1}));
        }
    });
    std::thread ui([&] {
        for (int i = 0; i < kRecordsPerThread / 2; ++i) {
            EXPECT_TRUE(log.writeStartMark());
            EXPECT_TRUE(log.writeStopMark());
        }
    });
    worker.join();
    ui.join();

    // Reads the file block by block: every block must be a whole record or a whole mark.
    const std::string record = "11 22 3333 4444 0 1\r\n";
    // A start mark begins with the full text of a stop mark, so the loop below must try it first.
    // Otherwise it would be counted as a stop, and the heading left over would look like a broken
    // line.
    const std::string startMark =
        "Wed Dec 16 09:05:03 2026\r\n\r\n"
        "CPU_TEMP. MB_TEMP. CPU_FAN CASE_FAN1 CASE_FAN2 PROC_HOT\r\n";
    const std::string stopMark = "Wed Dec 16 09:05:03 2026\r\n\r\n";
    const std::string text = contents(path);
    int records = 0;
    int starts = 0;
    int stops = 0;
    std::size_t at = 0;
    // Each match moves on by a whole block, so a block cut short or split by another fails to
    // match and ends the test.
    while (at < text.size()) {
        if (text.compare(at, record.size(), record) == 0) {
            ++records;
            at += record.size();
        } else if (text.compare(at, startMark.size(), startMark) == 0) {
            ++starts;
            at += startMark.size();
        } else if (text.compare(at, stopMark.size(), stopMark) == 0) {
            ++stops;
            at += stopMark.size();
        } else {
            FAIL() << "a broken line at byte " << at << ": " << text.substr(at, 60);
        }
    }
    // Intact blocks alone would not reveal a lost write; the counts do.
    EXPECT_EQ(records, kRecordsPerThread);
    EXPECT_EQ(starts, kRecordsPerThread / 2);
    EXPECT_EQ(stops, kRecordsPerThread / 2);
}

}  // namespace
