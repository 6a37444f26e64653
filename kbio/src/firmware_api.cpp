// The physical memory, driver-held area, firmware call and flash exports: argument checks, then
// the firmware operations over the process's state.
#include <cstring>

#include "export_boundary.h"
#include "firmware_operations.h"
#include "kbio_api.h"
#include "process_state.h"

using namespace sentrim::kbio;

namespace {

constexpr FailureValues kFree = {.unavailable = 2, .refused = 0};

// Whether an operation of KBIO_AccessNonPageArea has the pointers it uses: operations 0 and 1
// store both words; 4 and 8 send both; 2 sends only the handle and leaves the address alone.
bool areaArgumentsValid(const uint32_t* address, const uint32_t* handle, uint32_t operation,
                        const void* buffer, uint32_t length) {
    const bool usesBuffer = operation == kAreaCreateWithData || operation == kAreaRead ||
                            operation == kAreaWrite || operation == kAreaReadFrom;
    const bool usesHandle = usesBuffer || operation == kAreaCreate;
    const bool usesAddress = usesHandle && operation != kAreaRead;
    return !(usesHandle && handle == nullptr) && !(usesAddress && address == nullptr) &&
           !(usesBuffer && buffer == nullptr && length != 0);
}

}  // namespace

extern "C" {

KBIO_API int32_t KBIO_AccessPhysicalAddress(uint32_t address, uint32_t length, uint32_t direction,
                                            void* buffer) {
    if (buffer == nullptr && length != 0) {
        return invalidArgument(0);
    }
    return runExport(kFailsWithZero, [&] {
        return accessPhysicalAddress(processState(), address, length, direction, buffer);
    });
}

KBIO_API int32_t KBIO_AccessNonPageArea(uint32_t* physicalAddress, uint32_t* handle,
                                        uint32_t operation, void* buffer, uint32_t length) {
    if (!areaArgumentsValid(physicalAddress, handle, operation, buffer, length)) {
        return invalidArgument(0);
    }
    uint32_t unusedAddress = 0;
    uint32_t unusedHandle = 0;
    uint32_t& addressWord = physicalAddress != nullptr ? *physicalAddress : unusedAddress;
    uint32_t& handleWord = handle != nullptr ? *handle : unusedHandle;
    return runExport(kFailsWithZero, [&] {
        return accessNonPagedArea(processState(), addressWord, handleWord, operation, buffer,
                                  length);
    });
}

KBIO_API int32_t KBIO_FreeNonPageArea(uint32_t handle) {
    return runExport(kFree, [&] { return freeNonPagedArea(processState(), handle); });
}

KBIO_API int32_t KBIO_BIOS32InstallationCheck(const char* service, uint32_t* entry) {
    if (service == nullptr || entry == nullptr) {
        return invalidArgument(0);
    }
    // The name's first four characters; a shorter string is padded with zero bytes rather than
    // read past its end.
    char name[4] = {};
    std::memcpy(name, service, strnlen(service, sizeof name));
    return runExport(kFailsWithZero,
                     [&] { return bios32InstallationCheck(processState(), name, *entry); });
}

KBIO_API int32_t KBIO_BIOS32FunctionCall(Bios32Registers* registers, uint32_t entry) {
    if (registers == nullptr) {
        return invalidArgument(0);
    }
    return runExport(kFailsWithZero,
                     [&] { return bios32FunctionCall(processState(), registers->word, entry); });
}

KBIO_API int32_t KBIO_ReadBiosFlash(uint8_t* buffer, uint32_t block) {
    if (buffer == nullptr) {
        return invalidArgument(0);
    }
    return runExport(kFailsWithZero, [&] { return readFlashBlock(processState(), buffer, block); });
}

KBIO_API int32_t KBIO_WriteBiosFlash(const uint8_t* buffer, uint32_t block) {
    if (buffer == nullptr) {
        return invalidArgument(0);
    }
    return runExport(kFailsWithZero,
                     [&] { return writeFlashBlock(processState(), buffer, block); });
}

}  // extern "C"
