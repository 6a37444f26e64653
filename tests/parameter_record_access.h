// The board's parameter record as a test reads and writes it: directly through libkbio, whatever
// session the code under test uses, so a test sees what reached the firmware.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::testing {

inline BiosParameterRecord boardRecord() {
    BiosParameterRecord record{};
    EXPECT_EQ(KBIO_GetBiosParameter(&record), 1);
    return record;
}

inline void writeBoardRecord(BiosParameterRecord record) {
    ASSERT_EQ(KBIO_SetBiosParameter(&record), 1);
}

inline uint32_t wordAt(const BiosParameterRecord& record, size_t offset) {
    return platform::loadLe32(record.bytes + offset);
}

inline void setWordAt(BiosParameterRecord& record, size_t offset, uint32_t value) {
    platform::storeLe32(record.bytes + offset, value);
}

inline bool sameRecord(const BiosParameterRecord& a, const BiosParameterRecord& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

}  // namespace sentrim::testing
