// The disk exports: argument checks, then the disk operations over the process's device
// back-end. They keep no state, so several threads may call them at once.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>

#include "disk_operations.h"
#include "export_boundary.h"
#include "kbio_api.h"
#include "process_state.h"

using namespace sentrim::kbio;

// The public constants and the internal ones are declared separately; the span and the copy below
// rely on them agreeing, so a mismatch must stop the build.
static_assert(sizeof(SmartAttributeEntry) == kAttributeEntryBytes);
static_assert(KBIO_MAX_DRIVES == kDriveCount);
static_assert(KBIO_IDENTIFY_BYTES == kSectorBytes);
static_assert(KBIO_SMART_ATTRIBUTE_ENTRIES == kAttributeEntries);

namespace {

Answer listDisks(int32_t& count, uint8_t* identify) {
    // The span's length comes from the constants, not from the caller, so `identify` must really
    // have room for one identify block per possible drive.
    const std::span<uint8_t> slots(identify, KBIO_MAX_DRIVES * KBIO_IDENTIFY_BYTES);
    // errno is read right after the failed call, before anything else can overwrite it.
    return enumerateDisks(processState().devices, count, slots) ? Answer::done(1)
                                                                : Answer::refused(errno);
}

Answer copyAttribute(int32_t drive, int32_t attribute, SmartAttributeEntry& entry) {
    const std::optional<AttributeEntry> found =
        readSmartAttribute(processState().devices, drive, attribute);
    if (!found) {
        return Answer::refused(errno);
    }
    // Copies the whole 12-byte entry; the size assertion above guarantees that it exactly fills
    // SmartAttributeEntry. On a refusal `entry` is left untouched.
    std::copy(found->begin(), found->end(), entry.bytes);
    return Answer::done(1);
}

}  // namespace

extern "C" {

KBIO_API int32_t KBIO_EnumHdd(int32_t* count, uint8_t* identify) {
    if (count == nullptr || identify == nullptr) {
        return invalidArgument(0);
    }
    return runExport({.unavailable = 0, .refused = 0}, [&] { return listDisks(*count, identify); });
}

KBIO_API int32_t KBIO_GetSmartAttribute(int32_t drive, int32_t attribute,
                                        SmartAttributeEntry* entry) {
    // The check must precede the lambda, which dereferences `entry` to pass it by reference.
    if (entry == nullptr) {
        return invalidArgument(0);
    }
    return runExport({.unavailable = 0, .refused = 0},
                     [&] { return copyAttribute(drive, attribute, *entry); });
}

}  // extern "C"
