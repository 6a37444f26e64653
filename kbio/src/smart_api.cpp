// The disk exports: thin wrappers over the disk operations on the system's drive transport.
// They keep no state, so several threads may call them at once.
#include <algorithm>
#include <cerrno>
#include <span>

#include "disk_operations.h"
#include "drive_transport.h"
#include "kbio_api.h"

using namespace sentrim::kbio;

static_assert(sizeof(SmartAttributeEntry) == kAttributeEntryBytes);
static_assert(KBIO_MAX_DRIVES == kDriveCount);
static_assert(KBIO_IDENTIFY_BYTES == kSectorBytes);
static_assert(KBIO_SMART_ATTRIBUTE_ENTRIES == kAttributeEntries);

extern "C" {

KBIO_API int32_t KBIO_EnumHdd(int32_t* count, uint8_t* identify) {
    if (count == nullptr || identify == nullptr) {
        errno = EINVAL;
        return 0;
    }
    try {
        const std::span<uint8_t> slots(identify, KBIO_MAX_DRIVES * KBIO_IDENTIFY_BYTES);
        return enumerateDisks(systemDriveTransport(), *count, slots) ? 1 : 0;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

KBIO_API int32_t KBIO_GetSmartAttribute(int32_t drive, int32_t attribute,
                                        SmartAttributeEntry* entry) {
    if (entry == nullptr) {
        errno = EINVAL;
        return 0;
    }
    try {
        const std::optional<AttributeEntry> found =
            readSmartAttribute(systemDriveTransport(), drive, attribute);
        if (!found) {
            return 0;
        }
        std::copy(found->begin(), found->end(), entry->bytes);
        return 1;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

}  // extern "C"
