// KBIO_GetVersion: the driver's version and the library's own.
#include "driver_operations.h"
#include "export_boundary.h"
#include "kbio_api.h"
#include "process_state.h"

using namespace sentrim::kbio;

// Both failure values are 0, so a caller can tell a refused request from an unavailable driver
// only by the errno left behind.
extern "C" KBIO_API int32_t KBIO_GetVersion(uint32_t version[2]) {
    if (version == nullptr) {
        return invalidArgument(0);
    }
    return runExport({.unavailable = 0, .refused = 0},
                     [&] { return readVersion(processState(), version); });
}
