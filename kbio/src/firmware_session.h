// One firmware operation at a time, system-wide.
//
// Every process shares one transfer area with the firmware, so two firmware operations that ran
// at once (in two threads or two processes) would overwrite each other's data in it, and one
// process's unload could free the area under another's operation. A FirmwareSession holds the
// system-wide firmware lock (firmware_lock.h) for as long as it lives; an operation opens one
// before it obtains the shared transfer area and keeps it until its last request.
//
// Sessions nest within a thread: an operation made of others (the parameter store's
// initialisation: a flash write, a read and a write) holds one session across all of them, and
// the sessions its parts open share it instead of waiting for themselves. Sessions of a thread end
// in the reverse order of their beginning, as scoped objects do.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "firmware_lock.h"
#include "firmware_requests.h"
#include "shared_library_data.h"

namespace sentrim::kbio {

// How long an operation waits for another's to end. Operations end within their requests'
// deadlines, so a longer wait means a holder that stopped; the operation then fails (ETIMEDOUT).
inline constexpr std::chrono::milliseconds kFirmwareLockWait{120'000};

// Sizes of the shared transfer area: what flash and parameter operations make, and what the
// clock's operations make.
inline constexpr uint32_t kTransferAreaSize = 65536;

class FirmwareSession {
  public:
    // Takes the lock (or joins this thread's session) and attaches the shared library data.
    // Null with `error` set when the lock or the data cannot be had within `wait`.
    static std::unique_ptr<FirmwareSession> begin(
        int& error, std::chrono::milliseconds wait = kFirmwareLockWait);

    ~FirmwareSession();
    FirmwareSession(const FirmwareSession&) = delete;
    FirmwareSession& operator=(const FirmwareSession&) = delete;

    // The shared transfer area: the one already present (whatever its size), or a new one of
    // `size` bytes, recorded in the shared library data for every process. Null with `error`
    // set when the driver refuses to make it.
    std::optional<AreaName> transferArea(DriverChannel& channel, uint32_t size, int& error);

    // Releases the shared transfer area if one is recorded and marks it absent (address 0; the
    // handle too unless `keepHandle`). A refused release still marks it absent.
    void releaseTransferArea(DriverChannel& channel, bool keepHandle = false);

    // What a thread's outermost session holds (the lock and the shared data); nested sessions
    // of the thread share it.
    struct Held;

  private:
    FirmwareSession(std::unique_ptr<Held> owned, Held& held);

    std::unique_ptr<Held> owned_;  // the outermost session of the thread owns what it holds
    Held& held_;
};

}  // namespace sentrim::kbio
