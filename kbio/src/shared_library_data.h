// The library data that all processes using the library share: the error-event owner and the
// shared transfer area through which firmware data travels. It lives in a shared segment that
// the first attached process zeroes and that lasts while any process stays attached.
//
// The data belongs to a root: a process that points SENTRIM_ROOT at another board (a test does)
// attaches that board's data on its next use and detaches the old one once nobody in the process
// still uses it.
//
// The fields sit at fixed offsets and are read and written with atomic word accesses, without a
// lock; the callers' protocols say how they use them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sentrim/platform/shared_segment.h"

namespace sentrim::kbio {

class SharedLibraryData {
  public:
    static constexpr size_t kSegmentSize = 4096;
    static constexpr size_t kErrorEventOwnerOffset = 0;  // 64-bit channel identity
    static constexpr size_t kTransferAddressOffset = 8;  // 32-bit physical address
    static constexpr size_t kTransferHandleOffset = 12;  // 32-bit driver handle

    // The data of the current root, attached on first use; null (errno set) when it cannot be
    // attached.
    static std::shared_ptr<SharedLibraryData> get();
    // The data this process attached last, else null (never attaches).
    static std::shared_ptr<SharedLibraryData> attached();
    // Detaches this process (the library's unload).
    static void detach();

    std::atomic_ref<uint64_t> errorEventOwner();
    std::atomic_ref<uint32_t> transferAreaAddress();
    std::atomic_ref<uint32_t> transferAreaHandle();

  private:
    SharedLibraryData(std::string root, std::unique_ptr<platform::SharedSegment> segment)
        : root_(std::move(root)), segment_(std::move(segment)) {}

    template <typename T>
    std::atomic_ref<T> field(size_t offset) {
        return std::atomic_ref<T>(
            *reinterpret_cast<T*>(static_cast<char*>(segment_->data()) + offset));
    }

    std::string root_;
    std::unique_ptr<platform::SharedSegment> segment_;
};

}  // namespace sentrim::kbio
