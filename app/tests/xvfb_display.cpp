/*
 * Runs an Xvfb server as a child process and points this process's environment at it. Starting
 * goes in a fixed order: write a random cookie to an authority file, fork the server with that
 * file and the write end of a pipe, read the display number from the pipe, and only then set
 * DISPLAY and XAUTHORITY. Those variables apply to the whole process, so the start has to come
 * before the first connection to a display. Stopping ends the child and serves both a failed start
 * and the destructor.
 */
#include "xvfb_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "sentrim/platform/safe_files.h"
#include "stop_child_process.h"

namespace sentrim::testing {

namespace {

// Limits the whole wait for the display number, not each single poll.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(5);
constexpr uint16_t kFamilyWild = 0xFFFF;  // an entry for any host and any display number
constexpr const char* kCookieName = "MIT-MAGIC-COOKIE-1";
constexpr size_t kCookieBytes = 16;

// Writes the length as two bytes, high byte first, then the text. The 18-character cookie name is
// preceded by 00 12 in hex; an empty field is just 00 00. Lengths above 65535 would not fit.
void appendField(std::string& entry, const std::string& field) {
    entry.push_back(static_cast<char>(field.size() >> 8));
    entry.push_back(static_cast<char>(field.size() & 0xFF));
    entry += field;
}

// One authority entry that both the server (which reads every cookie in its file) and the
// client (which takes an entry without address and number for any display) accept.
std::string authorityEntry(const std::string& cookie) {
    // With a 16-byte cookie the entry takes 2 + 2 + 2 + 20 + 18 = 44 bytes.
    std::string entry;
    entry.push_back(static_cast<char>(kFamilyWild >> 8));
    entry.push_back(static_cast<char>(kFamilyWild & 0xFF));
    appendField(entry, "");  // address
    appendField(entry, "");  // display number
    appendField(entry, kCookieName);
    appendField(entry, cookie);
    return entry;
}

// Keeps the low eight bits of each draw. The result is binary and may contain zero bytes, so its
// length must come from the string, not from a terminator.
std::string randomCookie() {
    std::random_device random;
    std::string cookie;
    for (size_t i = 0; i < kCookieBytes; ++i) {
        cookie.push_back(static_cast<char>(random() & 0xFF));
    }
    return cookie;
}

}  // namespace

XvfbDisplay::~XvfbDisplay() {
    stop();
}

std::string XvfbDisplay::program() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty element in PATH stands for the current directory, so it becomes "./Xvfb" rather
        // than "/Xvfb".
        const std::string candidate = (folder.empty() ? "." : folder) + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool XvfbDisplay::start(std::string& problem) {
    const std::string xvfb = program();
    if (xvfb.empty()) {
        problem = "Xvfb is not installed";
        return false;
    }
    if (directory_.path().empty()) {
        problem = "cannot make a temporary directory";
        return false;
    }
    const std::string authority = directory_.file("Xauthority");
    std::string fileProblem;
    // O_EXCL refuses a file that already exists, and mode 0600 leaves the cookie readable by its
    // owner only.
    const int authorityFd =
        platform::openTrustedFile(authority, O_WRONLY | O_CREAT | O_EXCL, 0600, fileProblem);
    if (authorityFd < 0) {
        problem = fileProblem;
        return false;
    }
    const std::string entry = authorityEntry(randomCookie());
    const bool written = platform::writeAll(authorityFd, entry.data(), entry.size());
    ::close(authorityFd);
    if (!written) {
        problem = "cannot write " + authority + ": " + std::strerror(errno);
        return false;
    }

    // Xvfb writes its display number into the pipe once it accepts clients.
    std::array<int, 2> ready{};
    // Both ends close on exec by default; the child lifts that for the write end alone.
    if (::pipe2(ready.data(), O_CLOEXEC) != 0) {
        problem = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string readyFd = std::to_string(ready[1]);
    std::vector<std::string> words = {xvfb,          "-displayfd", readyFd, "-screen", "0",
                                      "1024x768x24", "-nolisten",  "tcp",   "-auth",   authority};
    // The array is built before the fork because the child should not allocate memory: another
    // thread might have held the heap lock when it was copied. The pointers lead into the strings
    // of words, which must stay unchanged until exec.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        problem = std::string("fork: ") + std::strerror(errno);
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    if (pid == 0) {
        ::fcntl(ready[1], F_SETFD, 0);  // the one descriptor the server inherits
        // Only standard output is silenced; the server's error messages still appear.
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Stored at once so that stop() can end the child on any later failure. The parent then closes
    // its write end, since otherwise a server that died would never show as the end of the pipe.
    pid_ = pid;
    ::close(ready[1]);

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    bool complete = false;
    while (!complete) {
        // Recomputed on each pass, so interruptions and partial reads do not extend the total
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            problem = "Xvfb did not report a display within " +
                      std::to_string(kStartTimeout.count()) + " s";
            break;
        }
        pollfd waiting{ready[0], POLLIN, 0};
        const int polled = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (polled <= 0) {
            if (polled < 0 && errno != EINTR) {
                problem = std::string("poll: ") + std::strerror(errno);
                break;
            }
            continue;  // interrupted, or the time is up: the deadline decides
        }
        char buffer[16];
        const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that no write end is left open, for instance because exec failed and the
        // child exited with 127.
        if (got <= 0) {
            problem = "Xvfb ended before it reported a display";
            break;
        }
        // The number may arrive in pieces: "9" and then "9\n" give 99. A newline before any digit
        // does not finish it, and at most eight digits are kept.
        for (ssize_t i = 0; i < got && !complete; ++i) {
            if (buffer[i] == '\n') {
                complete = !number.empty();
            } else if (buffer[i] >= '0' && buffer[i] <= '9' && number.size() < 8) {
                number.push_back(buffer[i]);
            }
        }
    }
    ::close(ready[0]);
    if (!complete) {
        stop();
        return false;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("XAUTHORITY", authority.c_str(), 1);
    return true;
}

void XvfbDisplay::stop() {
    // Resetting the pid makes a second call harmless, as when the destructor follows a failed
    // start, and keeps a reused pid from being signalled.
    if (pid_ > 0) {
        stopChildProcess(pid_, kStopTimeout);
        pid_ = -1;
    }
}

XvfbForTests startXvfbForTests(XvfbDisplay& display) {
    // Neither case counts as a failure, so both are settled before a start is attempted.
    if (::testing::GTEST_FLAG(list_tests) || XvfbDisplay::program().empty()) {
        return XvfbForTests::kNotStarted;
    }
    std::string problem;
    if (!display.start(problem)) {
        std::fprintf(stderr, "cannot start a virtual X display: %s\n", problem.c_str());
        return XvfbForTests::kFailed;
    }
    return XvfbForTests::kStarted;
}

}  // namespace sentrim::testing
