#include "shared_library_data.h"

namespace sentrim::kbio {

namespace {

constexpr const char* kSegmentName = "kbio.shared";

std::mutex& attachMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

SharedLibraryData*& current() {
    static SharedLibraryData* data = nullptr;
    return data;
}

}  // namespace

SharedLibraryData* SharedLibraryData::get() {
    std::lock_guard lock(attachMutex());
    if (current() == nullptr) {
        auto segment = platform::SharedSegment::attach(kSegmentName, kSegmentSize);
        if (segment) {
            current() = new SharedLibraryData(std::move(segment));
        }
    }
    return current();
}

SharedLibraryData* SharedLibraryData::attached() {
    std::lock_guard lock(attachMutex());
    return current();
}

void SharedLibraryData::detach() {
    std::lock_guard lock(attachMutex());
    delete current();
    current() = nullptr;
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
