// The local board's error events and error log: the hardware library's, passed through.
#include "kbio_api.h"
#include "local_backend.h"

namespace sentrim::snt {

int32_t LocalBackend::setErrorEventHandler(ErrorEventHandler handler, uintptr_t userData) {
    return KBIO_SetErrorEventHandler(handler, userData) != 0 ? 1 : 0;
}

int32_t LocalBackend::errorLog(uint8_t* buffer) {
    // The buffer goes as it is: its first bytes say where the log is read from.
    return KBIO_GetErrorLog(buffer) != 0 ? 1 : 0;
}

}  // namespace sentrim::snt
