// A small block of memory shared by every process attached to it: a file under the run
// directory, mapped MAP_SHARED.
//
// Every attached process holds a shared flock on the file for as long as it stays attached. The
// first process to attach (the one that can take the exclusive flock, because nobody else holds
// the shared one) zeroes the block, so its content lives exactly as long as some process is
// attached, and a dead process, whose flock the kernel drops, never keeps stale content alive.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace sentrim::platform {

class SharedSegment {
  public:
    // Attaches to "<root>/run/<name>" with `size` bytes; null (with errno set) on failure.
    static std::unique_ptr<SharedSegment> attach(const std::string& name, size_t size);

    ~SharedSegment();  // detaches
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    void* data() const { return data_; }
    size_t size() const { return size_; }
    // True when this process found no other attached process and zeroed the block.
    bool zeroedOnAttach() const { return zeroed_; }

  private:
    SharedSegment(int fd, void* data, size_t size, bool zeroed)
        : fd_(fd), data_(data), size_(size), zeroed_(zeroed) {}

    int fd_;
    void* data_;
    size_t size_;
    bool zeroed_;
};

}  // namespace sentrim::platform
