// The exported functions: argument checks, one call, the result as the installer expects it. No
// exception leaves the library.
#include <cerrno>

#include "devfit_api.h"
#include "driver_store.h"
#include "key_access.h"
#include "sentrim/platform/export_boundary.h"

using sentrim::platform::guarded;
using sentrim::platform::guardedVoid;

DEVFIT_API int32_t fnDevfit(const char* hardwareId, const char* infPath) {
    if (hardwareId == nullptr || infPath == nullptr) {
        errno = EINVAL;
        return 0;
    }
    // As on the platform this stands in for, the update's own answer is not looked at: the
    // calling thread's last error alone decides.
    guardedVoid([&] { sentrim::devfit::updateDriverForPlugAndPlayDevices(hardwareId, infPath); });
    return errno == 0 ? 1 : 0;
}

DEVFIT_API int32_t fnRegCheck(const char* subKey) {
    if (subKey == nullptr) {
        errno = EINVAL;
        return 0;
    }
    return guarded<int32_t>(0, [&] {
        return sentrim::devfit::keyGrants(
                   subKey, sentrim::devfit::kEnumerateSubKeys | sentrim::devfit::kWriteDac)
                   ? 1
                   : 0;
    });
}
