/*
 * Runs one firmware operation at a time by tying the firmware lock and the shared library data to
 * a scoped object. The first session of a thread takes both and publishes them through a
 * thread-local pointer; later ones on that thread only borrow them. The transfer area's address
 * and handle live in the shared data, so they outlast the session that made the area.
 */
#include "firmware_session.h"

#include <cerrno>

namespace sentrim::kbio {

struct FirmwareSession::Held {
    // Members are destroyed in reverse order, so the shared data is let go before the lock.
    std::unique_ptr<FirmwareLock> lock;
    std::shared_ptr<SharedLibraryData> shared;
};

namespace {

// What this thread's outermost session holds, if any. A plain pointer: it is still usable in the
// library's unload hook, after the thread's objects with destructors are gone.
thread_local FirmwareSession::Held* threadSession = nullptr;

}  // namespace

FirmwareSession::FirmwareSession(std::unique_ptr<Held> owned, Held& held)
    : owned_(std::move(owned)), held_(held) {
    if (owned_) {
        threadSession = owned_.get();
    }
}

std::unique_ptr<FirmwareSession> FirmwareSession::begin(int& error,
                                                        std::chrono::milliseconds wait) {
    // Joining needs no lock, so `wait` goes unused and `error` is left as it was.
    if (threadSession != nullptr) {
        return std::unique_ptr<FirmwareSession>(new FirmwareSession(nullptr, *threadSession));
    }
    auto held = std::make_unique<Held>();
    held->lock = FirmwareLock::acquire(wait, error);
    if (!held->lock) {
        return nullptr;
    }
    held->shared = SharedLibraryData::get();
    if (!held->shared) {
        error = errno != 0 ? errno : EIO;
        return nullptr;
    }
    // Taken before the move below: argument order is unspecified, so *held there could read an
    // already emptied pointer.
    Held& reference = *held;
    return std::unique_ptr<FirmwareSession>(new FirmwareSession(std::move(held), reference));
}

FirmwareSession::~FirmwareSession() {
    // Runs before owned_ is destroyed, so the pointer never outlives what it names; a nested
    // session leaves it set for the outer one.
    if (owned_) {
        threadSession = nullptr;
    }
}

std::optional<AreaName> FirmwareSession::transferArea(DriverChannel& channel, uint32_t size,
                                                      int& error) {
    SharedLibraryData& shared = *held_.shared;
    const uint32_t address = shared.transferAreaAddress().load();
    // The address alone marks presence; a handle kept by releaseTransferArea does not count, and
    // `size` is ignored for an existing area.
    if (address != 0) {
        return AreaName{address, shared.transferAreaHandle().load()};
    }
    const std::optional<AreaName> area = allocateArea(channel, size, error);
    if (area) {
        // Handle first, so that a nonzero address is never published ahead of its handle.
        shared.transferAreaHandle().store(area->handle);
        shared.transferAreaAddress().store(area->address);
    }
    return area;
}

void FirmwareSession::releaseTransferArea(DriverChannel& channel, bool keepHandle) {
    SharedLibraryData& shared = *held_.shared;
    if (shared.transferAreaAddress().load() == 0) {
        return;
    }
    freeArea(channel, shared.transferAreaHandle().load());
    shared.transferAreaAddress().store(0);
    if (!keepHandle) {
        shared.transferAreaHandle().store(0);
    }
}

}  // namespace sentrim::kbio
