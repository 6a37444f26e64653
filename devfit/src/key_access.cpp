/*
 * Answers whether a registry key would grant the given rights, by opening its directory and, for
 * WRITE_DAC, comparing owner and capability on that same descriptor.
 */
#include "key_access.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sentrim/platform/capabilities.h"
#include "sentrim/platform/registry.h"

namespace sentrim::devfit {

bool keyGrants(const std::string& subKey, uint32_t access) {
    // A mask of 0 passes here and only asks whether the key can be opened.
    if ((access & ~(kEnumerateSubKeys | kWriteDac)) != 0) {
        errno = EINVAL;
        return false;
    }
    // Opening the directory for reading is what listing it takes.
    const platform::UniqueDescriptor key = platform::Registry().openKey(subKey);
    if (!key) {
        return false;
    }
    if ((access & kWriteDac) != 0) {
        struct stat st {};
        if (::fstat(key.get(), &st) != 0) {
            return false;
        }
        // The capability matters only to a caller who does not own the directory.
        if (st.st_uid != ::geteuid() && !platform::hasEffectiveCapability(CAP_FOWNER)) {
            errno = EPERM;
            return false;
        }
    }
    return true;
}

}  // namespace sentrim::devfit
