// What the library does when a process loads and unloads it.
#include <chrono>
#include <cstdint>

#include "driver_channel.h"
#include "firmware_session.h"
#include "kbio_api.h"
#include "process_state.h"
#include "shared_library_data.h"

namespace sentrim::kbio {

namespace {

// How long an unloading process waits for a firmware operation of another to end.
constexpr std::chrono::milliseconds kUnloadLockWait{5'000};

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

// Unload: stop the error-event listener (it may still use the channel and the shared data), then
// release the shared transfer area if one is held, and close the channel. The release
// runs under the firmware lock, so that it never frees the area under another process's
// operation. A lock that stays held past the wait is a holder that stopped: the area is left to
// it rather than freed under it.
__attribute__((destructor)) void onUnload() {
    try {
        ProcessState& state = processState();
        state.errorEvents.shutDown();
        if (SharedLibraryData::attached()) {
            int error = 0;
            if (const auto session = FirmwareSession::begin(error, kUnloadLockWait)) {
                if (state.driver.ensure()) {
                    session->releaseTransferArea(state.driver);
                }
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
