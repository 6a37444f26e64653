// What the library does when a process loads and unloads it.
#include <cstdint>

#include "channel.h"
#include "kbio_api.h"
#include "shared_library_data.h"

namespace sentrim::kbio {

namespace {

// Load: the channel starts closed with the reference reading at its initial value; the driver
// is not opened. The shared library data is attached when first needed, so that a process may
// choose its root (SENTRIM_ROOT) after loading the library.
__attribute__((constructor)) void onLoad() {
    Channel& channel = Channel::instance();
    channel.voltageReference.store(kInitialVoltageReference);
    channel.powerButtonStart.reset();
}

// Unload: release the shared transfer area if one is held, then close the channel.
__attribute__((destructor)) void onUnload() {
    Channel& channel = Channel::instance();
    if (SharedLibraryData* shared = SharedLibraryData::attached()) {
        if (shared->transferAreaAddress().load() != 0) {
            if (channel.connection()) {
                requestWords(IOCTL_KBIO_FREE_NONPAGED, {shared->transferAreaHandle().load()},
                             false);
            }
            shared->transferAreaHandle().store(0);
            shared->transferAreaAddress().store(0);
        }
        SharedLibraryData::detach();
    }
    channel.close();
}

}  // namespace

}  // namespace sentrim::kbio
