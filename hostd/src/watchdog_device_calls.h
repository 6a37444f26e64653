// The system calls that reach a machine's watchdog device, behind one interface, so that the
// logic above them (machine_watchdog.h) can be tested against a fake device that records every
// call. Opening a real watchdog device arms it: only sentrim-hwd itself uses the system's calls.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace sentrim::hostd {

class WatchdogDeviceCalls {
  public:
    virtual ~WatchdogDeviceCalls() = default;

    // lstat() of the path, never following a link; 0 or an errno value.
    virtual int pathStatus(const std::string& path, struct stat& out) = 0;
    // Opens the device for writing, without following a link and closed on exec: a descriptor,
    // or minus an errno value. This arms the watchdog.
    virtual int open(const std::string& path) = 0;
    // fstat() of an open descriptor; 0 or an errno value.
    virtual int status(int fd, struct stat& out) = 0;
    // One ioctl (restarted when a signal interrupts it); 0 or an errno value.
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // Writes the bytes; 0 when all were written, else an errno value.
    virtual int write(int fd, const void* bytes, size_t length) = 0;
    virtual void close(int fd) = 0;
};

// The real system calls.
class SystemWatchdogCalls final : public WatchdogDeviceCalls {
  public:
    int pathStatus(const std::string& path, struct stat& out) override;
    int open(const std::string& path) override;
    int status(int fd, struct stat& out) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int write(int fd, const void* bytes, size_t length) override;
    void close(int fd) override;
};

}  // namespace sentrim::hostd
