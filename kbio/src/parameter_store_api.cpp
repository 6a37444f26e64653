// The parameter store exports: argument checks, then the parameter store over the process's
// state.
#include "export_boundary.h"
#include "kbio_api.h"
#include "parameter_store.h"
#include "process_state.h"

using namespace sentrim::kbio;

namespace {

// A view of the caller's own storage, not a copy: what the store writes lands directly in the
// record. The count must equal the span's fixed extent of 1976 bytes.
ParameterRecordBytes bytesOf(BiosParameterRecord& record) {
    return ParameterRecordBytes(record.bytes, kParameterRecordSize);
}

}  // namespace

extern "C" {

KBIO_API int32_t KBIO_GetBiosParameter(BiosParameterRecord* record) {
    if (record == nullptr) {
        return invalidArgument(0);
    }
    return runExport(kFailsWithZero,
                     [&] { return readParameters(processState(), bytesOf(*record)); });
}

// The record is not const because writeParameters puts the new checksum into it before sending, so
// the caller's copy keeps that checksum even when the write is then refused.
KBIO_API int32_t KBIO_SetBiosParameter(BiosParameterRecord* record) {
    if (record == nullptr) {
        return invalidArgument(0);
    }
    return runExport(kFailsWithZero,
                     [&] { return writeParameters(processState(), bytesOf(*record)); });
}

KBIO_API int32_t KBIO_InitBiosParameter(void) {
    return runExport(kFailsWithZero, [] { return initialiseParameters(processState()); });
}

}  // extern "C"
