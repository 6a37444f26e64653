// Reading the firmware's parameter record, and changing it as a read-modify-write that no other
// writer can interleave with.
//
// A change reads the whole record, edits it and writes it back: two firmware operations, each of
// which holds the hardware library's firmware lock only while it runs. Two writers at once (two
// threads, two processes, a local program and the monitoring server) would both read the old
// record and the later write would undo the earlier change. So every change holds the parameter
// record's lock (platform::kParameterRecordLockName, "<root>/run/parameter-record.lock") from
// before its read to after its write, as KBIO_InitBiosParameter does for its own change.
#pragma once

#include <cstdint>
#include <functional>

#include "kbio_api.h"

namespace sentrim::snt {

// Reads the whole record; false when the hardware library fails (record then untouched).
bool readParameterRecord(BiosParameterRecord& record);

// Under the lock: reads the record, lets `change` edit it and writes it back. `change` returns
// false to write nothing. 1 when the record was written; 0 when the lock could not be had in
// time, the read failed, `change` refused or the write failed.
int32_t editParameterRecord(const std::function<bool(BiosParameterRecord&)>& change);

}  // namespace sentrim::snt
