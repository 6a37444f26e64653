// The error-event and error-log exports: argument checks, then the process's listener and the
// error log's read; with them the count of delivery gaps of the listener and the power-button
// watch.
#include <cerrno>
#include <optional>
#include <span>

#include "error_event_listener.h"
#include "error_log.h"
#include "export_boundary.h"
#include "kbio_api.h"
#include "power_button_watch.h"
#include "process_state.h"

using namespace sentrim::kbio;

namespace {}  // namespace

extern "C" {

// A stop leaves the registered user data alone: a listener that goes on after a refused cancel
// keeps handing its handler the user data it was registered with.
KBIO_API int32_t KBIO_SetErrorEventHandler(ErrorEventHandler handler, uintptr_t userData) {
    return runExport(kFailsWithZero, [&] {
        ErrorEventListener& listener = processState().errorEvents;
        return handler != nullptr ? listener.start(handler, userData) : listener.stop();
    });
}

KBIO_API int32_t KBIO_GetErrorEventTime(int64_t* seconds) {
    if (seconds == nullptr) {
        return invalidArgument(0);
    }
    const std::optional<int64_t> time = ErrorEventListener::handledEventTime();
    if (!time) {
        errno = ENODATA;
        return 0;
    }
    *seconds = *time;
    return 1;
}

KBIO_API int32_t KBIO_GetDeliveryGaps(uint32_t gaps[2]) {
    if (gaps == nullptr) {
        return invalidArgument(0);
    }
    return runExport(kFailsWithZero, [&] {
        gaps[KBIO_GAPS_ERROR_EVENTS] = processState().errorEvents.gaps();
        gaps[KBIO_GAPS_POWER_BUTTON] = powerButtonGaps();
        return Answer::done(1);
    });
}

KBIO_API int32_t KBIO_GetErrorLog(uint8_t* buffer) {
    if (buffer == nullptr) {
        return invalidArgument(0);
    }
    return runExport(kFailsWithZero, [&] {
        return readErrorLog(processState(),
                            std::span<uint8_t, KBIO_ERROR_LOG_SIZE>(buffer, KBIO_ERROR_LOG_SIZE));
    });
}

}  // extern "C"
