// A watchdog device in memory behind the device calls' seam: it answers as the kernel's watchdog
// core does (one owner at a time, a time-out within its range, armed from the open until a close
// that follows the magic character) and records every call, so that a test sees exactly what
// would have reached a real device. No test opens a real one.
#pragma once

#include <linux/watchdog.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "watchdog_device_calls.h"

namespace sentrim::hostd {

class FakeWatchdogDevice final : public WatchdogDeviceCalls {
  public:
    static constexpr int kDescriptor = 1000;
    static inline const dev_t kNumber = makedev(248, 0);

    // What the path is, and what the descriptor turns out to be once opened.
    mode_t pathMode = S_IFCHR | 0600;
    dev_t pathNumber = kNumber;
    dev_t openedNumber = kNumber;
    int openError = 0;
    // The time-outs it takes; `takes`, when set, is the one it takes whatever it is asked.
    int minTimeout = 1;
    int maxTimeout = 600;
    std::optional<int> takes;
    bool canSetTimeout = true;

    // Every call, one line each: "lstat PATH", "open PATH", "fstat", "GETSUPPORT",
    // "SETTIMEOUT N", "KEEPALIVE", "write BYTES", "close".
    std::vector<std::string> calls;
    // Whether the watchdog counts: from the open until a close right after a 'V'. Still true
    // after a close without it: the machine would be reset.
    bool running = false;
    bool isOpen = false;
    int timeout = 30;

    int pathStatus(const std::string& path, struct stat& out) override {
        calls.push_back("lstat " + path);
        out = {};
        out.st_mode = pathMode;
        out.st_rdev = pathNumber;
        return 0;
    }
    int open(const std::string& path) override {
        calls.push_back("open " + path);
        if (openError != 0) {
            return -openError;
        }
        if (isOpen) {
            return -EBUSY;
        }
        isOpen = true;
        running = true;
        magicSeen_ = false;
        return kDescriptor;
    }
    int status(int fd, struct stat& out) override {
        calls.push_back("fstat");
        if (!owns(fd)) {
            return EBADF;
        }
        out = {};
        out.st_mode = S_IFCHR | 0600;
        out.st_rdev = openedNumber;
        return 0;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        if (!owns(fd)) {
            calls.push_back("ioctl on a closed descriptor");
            return EBADF;
        }
        switch (request) {
            case WDIOC_GETSUPPORT: {
                calls.push_back("GETSUPPORT");
                watchdog_info info{};
                info.options =
                    WDIOF_KEEPALIVEPING | WDIOF_MAGICCLOSE | (canSetTimeout ? WDIOF_SETTIMEOUT : 0);
                std::strncpy(reinterpret_cast<char*>(info.identity), "Fake Watchdog",
                             sizeof info.identity);
                std::memcpy(argument, &info, sizeof info);
                return 0;
            }
            case WDIOC_SETTIMEOUT: {
                int value = 0;
                std::memcpy(&value, argument, sizeof value);
                calls.push_back("SETTIMEOUT " + std::to_string(value));
                if (!canSetTimeout) {
                    return EOPNOTSUPP;
                }
                if (value < minTimeout || value > maxTimeout) {
                    return EINVAL;
                }
                timeout = takes.value_or(value);
                std::memcpy(argument, &timeout, sizeof timeout);
                return 0;
            }
            case WDIOC_KEEPALIVE:
                calls.push_back("KEEPALIVE");
                return 0;
            default:
                calls.push_back("ioctl " + std::to_string(request));
                return ENOTTY;
        }
    }
    int write(int fd, const void* bytes, size_t length) override {
        const std::string text(static_cast<const char*>(bytes), length);
        calls.push_back("write " + text);
        if (!owns(fd)) {
            return EBADF;
        }
        magicSeen_ = text.find('V') != std::string::npos;
        return 0;
    }
    void close(int fd) override {
        calls.push_back("close");
        if (owns(fd)) {
            isOpen = false;
            running = running && !magicSeen_;
        }
    }

  private:
    bool owns(int fd) const { return isOpen && fd == kDescriptor; }
    bool magicSeen_ = false;
};

}  // namespace sentrim::hostd
