// What the library does when a process loads and unloads it.
#include <cstdint>

#include "driver_channel.h"
#include "kbio_api.h"
#include "process_state.h"
#include "shared_library_data.h"

namespace sentrim::kbio {

namespace {

// Load: the channel starts closed with the reference reading at its initial value; the driver
// is not opened. The shared library data is attached when first needed, so that a process may
// choose its root (SENTRIM_ROOT) after loading the library.
__attribute__((constructor)) void onLoad() {
    try {
        ProcessState& state = processState();
        state.voltageReference.store(kInitialVoltageReference);
        state.powerButtonStart.reset();
    } catch (...) {
        // Without memory for its state the library stays unusable; every export then fails.
    }
}

// Unload: release the shared transfer area if one is held, then close the channel.
__attribute__((destructor)) void onUnload() {
    try {
        ProcessState& state = processState();
        if (SharedLibraryData* shared = SharedLibraryData::attached()) {
            if (shared->transferAreaAddress().load() != 0) {
                if (state.driver.device()) {
                    sendWords(state.driver, IOCTL_KBIO_FREE_NONPAGED,
                              {shared->transferAreaHandle().load()});
                }
                shared->transferAreaHandle().store(0);
                shared->transferAreaAddress().store(0);
            }
            SharedLibraryData::detach();
        }
        state.driver.close();
    } catch (...) {
        // Nothing may leave an unload hook; the process is going away.
    }
}

}  // namespace

}  // namespace sentrim::kbio
