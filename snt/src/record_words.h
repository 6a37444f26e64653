// The 32-bit little-endian words of the firmware's parameter record, by byte offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::snt {

inline uint32_t recordWord(const BiosParameterRecord& record, size_t offset) {
    return platform::loadLe32(record.bytes + offset);
}

inline void setRecordWord(BiosParameterRecord& record, size_t offset, uint32_t value) {
    platform::storeLe32(record.bytes + offset, value);
}

}  // namespace sentrim::snt
