// The I/O port, CMOS and PCI configuration exports: argument checks, then the driver operations
// over the process's state.
#include "driver_operations.h"
#include "export_boundary.h"
#include "kbio_api.h"
#include "process_state.h"

using namespace sentrim::kbio;

namespace {

// A caller can tell the two failures apart here: 2 when the driver cannot be opened, -1 when it
// refuses the read.
constexpr FailureValues kPortRead = {.unavailable = 2, .refused = -1};
// Shared by the port writes and the CMOS write; 0 means a refused request, 2 an unavailable
// driver.
constexpr FailureValues kWrite = {.unavailable = 2, .refused = 0};
constexpr FailureValues kCmosRead = {.unavailable = -1, .refused = -1};
// Both failures give 0, so the return value does not tell a missing driver from a refused access.
constexpr FailureValues kPciAccess = {.unavailable = 0, .refused = 0};
constexpr uint32_t kPciRead = 1;
constexpr uint32_t kPciWrite = 2;

// `width` counts bytes: the exports below pass 1, 2 or 4.
int32_t portRead(uint32_t port, int width) {
    return runExport(kPortRead, [&] { return readPort(processState(), port, width); });
}

int32_t portWrite(uint32_t port, uint32_t value, int width) {
    return runExport(kWrite, [&] { return writePort(processState(), port, value, width); });
}

}  // namespace

extern "C" {

KBIO_API int32_t KBIO_IoReadByte(uint32_t port) {
    return portRead(port, 1);
}
KBIO_API int32_t KBIO_IoReadWord(uint32_t port) {
    return portRead(port, 2);
}
KBIO_API int32_t KBIO_IoReadDword(uint32_t port) {
    return portRead(port, 4);
}

KBIO_API int32_t KBIO_IoWriteByte(uint32_t port, uint32_t value) {
    return portWrite(port, value, 1);
}
KBIO_API int32_t KBIO_IoWriteWord(uint32_t port, uint32_t value) {
    return portWrite(port, value, 2);
}
KBIO_API int32_t KBIO_IoWriteDword(uint32_t port, uint32_t value) {
    return portWrite(port, value, 4);
}

// Answers 0 whatever the arguments, without touching the driver or the process state.
KBIO_API int32_t KBIO_IndexPortAccess(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}

KBIO_API int32_t KBIO_DumpCmosData(uint32_t index) {
    return runExport(kCmosRead, [&] { return readCmos(processState(), index); });
}

KBIO_API int32_t KBIO_SetCmosData(uint32_t index, uint32_t value) {
    return runExport(kWrite, [&] { return writeCmos(processState(), index, value); });
}

KBIO_API int32_t KBIO_ConfigurationPCI(uint32_t bus, uint32_t device, uint32_t function,
                                       uint32_t offset, uint32_t* value, uint32_t width,
                                       uint32_t operation) {
    // Only reads and writes need `value`. Any other operation passes with a null pointer and is
    // left to accessPciConfiguration to judge.
    if ((operation == kPciRead || operation == kPciWrite) && value == nullptr) {
        return invalidArgument(0);
    }
    uint32_t unused = 0;
    // Binds the reference without dereferencing null: operation 3 with a null `value` gets
    // `unused`, whose content is dropped on return. With a pointer given, the target is the
    // caller's own word, whatever the operation.
    uint32_t& target = value != nullptr ? *value : unused;
    return runExport(kPciAccess, [&] {
        return accessPciConfiguration(processState(), bus, device, function, offset, target, width,
                                      operation);
    });
}

}  // extern "C"
