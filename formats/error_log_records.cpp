/*
 * Converts error log records to and from their 16-byte little-endian form; decoding relies on
 * errorLogRecordCount to find where the log ends.
 */
#include "error_log_records.h"

#include "sentrim/platform/byte_order.h"

namespace sentrim::formats {

std::array<uint8_t, kErrorLogRecordSize> encodeErrorLogRecord(const ErrorLogRecord& record) {
    std::array<uint8_t, kErrorLogRecordSize> bytes{};
    bytes[0] = record.kind;
    platform::storeLe16(bytes.data() + 2, record.source);
    platform::storeLe32(bytes.data() + 4, record.time);
    platform::storeLe32(bytes.data() + 8, record.reading);
    platform::storeLe32(bytes.data() + 12, record.limit);
    return bytes;
}

size_t errorLogRecordCount(std::span<const uint8_t> log) {
    size_t count = 0;
    // The size check must come first: it ensures that a whole record remains before its kind byte
    // is read. A 40-byte log therefore gives at most two records.
    while ((count + 1) * kErrorLogRecordSize <= log.size() &&
           log[count * kErrorLogRecordSize] != kErasedRecordKind) {
        ++count;
    }
    return count;
}

std::vector<ErrorLogRecord> decodeErrorLog(std::span<const uint8_t> log) {
    const size_t count = errorLogRecordCount(log);
    std::vector<ErrorLogRecord> records;
    records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Every index below count has its full 16 bytes inside `log`, so these loads need no
        // further check.
        const uint8_t* p = log.data() + i * kErrorLogRecordSize;
        records.push_back({p[0], platform::loadLe16(p + 2), platform::loadLe32(p + 4),
                           platform::loadLe32(p + 8), platform::loadLe32(p + 12)});
    }
    return records;
}

}  // namespace sentrim::formats
