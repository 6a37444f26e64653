/*
 * Keeps one process-wide attachment to the shared segment and replaces it when the platform root
 * changes. A single mutex guards that pointer, while the fields inside the segment are reached
 * through atomic references without it. Callers receive a shared pointer and must hold it for as
 * long as they use a reference taken from it.
 */
#include "shared_library_data.h"

#include "sentrim/platform/root.h"

namespace sentrim::kbio {

namespace {

constexpr const char* kSegmentName = "kbio.shared";

// Allocated once and never destroyed, so calls during process exit still find a live mutex.
std::mutex& attachMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<SharedLibraryData>& current() {
    static auto* data = new std::shared_ptr<SharedLibraryData>;
    return *data;
}

}  // namespace

std::shared_ptr<SharedLibraryData> SharedLibraryData::get() {
    std::string root = platform::rootDirectory();
    std::lock_guard lock(attachMutex());
    if (current() == nullptr || current()->root_ != root) {
        auto segment = platform::SharedSegment::attach(kSegmentName, kSegmentSize);
        if (!segment) {
            // A failed attach leaves the previous data in place, so attached() can still return
            // another root's data.
            return nullptr;
        }
        // Whoever still uses the old root's data keeps it until they are done.
        current().reset(new SharedLibraryData(std::move(root), std::move(segment)));
    }
    return current();
}

std::shared_ptr<SharedLibraryData> SharedLibraryData::attached() {
    std::lock_guard lock(attachMutex());
    return current();
}

void SharedLibraryData::detach() {
    std::lock_guard lock(attachMutex());
    current().reset();
}

std::atomic_ref<uint64_t> SharedLibraryData::errorEventOwner() {
    return field<uint64_t>(kErrorEventOwnerOffset);
}

std::atomic_ref<uint32_t> SharedLibraryData::transferAreaAddress() {
    return field<uint32_t>(kTransferAddressOffset);
}

std::atomic_ref<uint32_t> SharedLibraryData::transferAreaHandle() {
    return field<uint32_t>(kTransferHandleOffset);
}

}  // namespace sentrim::kbio
