// Reading the firmware's parameter record, and changing it as a read-modify-write that no other
// writer can interleave with.
//
// A change reads the whole record, edits it and writes it back: two firmware operations, each of
// which holds the hardware library's firmware lock only while it runs. Two writers at once (two
// threads, two processes, a local program and the monitoring server) would both read the old
// record and the later write would undo the earlier change. So every change holds a second
// system-wide lock, "<root>/run/snt.parameters.lock", from before its read to after its write.
// It is always taken before the firmware lock and never while that one is held (the hardware
// library takes the firmware lock inside each operation and releases it before returning), so
// the two cannot deadlock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "kbio_api.h"

namespace sentrim::snt {

inline constexpr const char* kParameterEditLockName = "snt.parameters";
// As long as a firmware operation may wait for the firmware lock: a change waits for the one
// before it, which is two such operations at most.
inline constexpr std::chrono::milliseconds kParameterEditLockWait{240'000};

// Reads the whole record; false when the hardware library fails (record then untouched).
bool readParameterRecord(BiosParameterRecord& record);

// Under the lock: reads the record, lets `change` edit it and writes it back. `change` returns
// false to write nothing. 1 when the record was written; 0 when the lock could not be had in
// time, the read failed, `change` refused or the write failed.
int32_t editParameterRecord(const std::function<bool(BiosParameterRecord&)>& change);

}  // namespace sentrim::snt
