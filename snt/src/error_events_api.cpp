// The error-event and error-log exports of the monitoring API: resolve the session into a
// back-end and delegate. No exception crosses the interface.
#include <cstdint>

#include "export_guard.h"
#include "snt_api.h"
#include "snt_backend.h"

using sentrim::snt::backendFor;
using sentrim::snt::guarded;

extern "C" {

SNT_API int32_t SNTSetErrorEventHandler(ErrorEventHandler handler, SessionHandle session,
                                        uintptr_t userData) {
    return guarded(0, [&] { return backendFor(session).setErrorEventHandler(handler, userData); });
}

SNT_API int32_t SNTGetErrorLog(uint8_t* buffer, SessionHandle session) {
    if (buffer == nullptr) {
        return 0;
    }
    return guarded(0, [&] { return backendFor(session).errorLog(buffer); });
}

}  // extern "C"
