// The power-on setting's bytes: the "*COR" scan of a segment copy, the request table, and the
// read and write walks over a firmware table, hostile ones included. Nothing here may read
// outside the copy or the table space it is given.
#include "power_on_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "sentrim/platform/byte_order.h"

namespace {

using namespace sentrim::kbio;
using sentrim::platform::loadLe16;
using sentrim::platform::storeLe16;
using sentrim::platform::storeLe32;

// A segment copy of 0xFF bytes with a "*COR" record at `record` naming the descriptor at
// `descriptor` (a physical address), whose entry word is 0xFE800 when it lies inside.
std::vector<uint8_t> segmentWith(size_t record, uint32_t descriptor) {
    std::vector<uint8_t> segment(kFirmwareSegmentSize, 0xFF);
    std::memcpy(segment.data() + record, "*COR", 4);
    if (record + 55 <= segment.size()) {
        storeLe32(segment.data() + record + 51, descriptor);
    }
    const uint32_t offset = descriptor - kFirmwareSegmentBase;
    if (offset + 8 <= segment.size()) {
        storeLe32(segment.data() + offset + 4, 0xFE800);
    }
    return segment;
}

TEST(PowerOnEntry, IsFoundOnlyOnTheGridAndOnlyInsideTheCopy) {
    struct Case {
        const char* name;
        std::vector<uint8_t> segment;
        std::optional<uint32_t> entry;
    };
    std::vector<uint8_t> twoRecords = segmentWith(0x20, 0xFA100);
    std::memcpy(twoRecords.data() + 0x40, "*COR", 4);
    storeLe32(twoRecords.data() + 0x40 + 51, 0xF0000);  // its descriptor's entry word is 0xFFFFFFFF
    const Case cases[] = {
        {"the signature at offset 0", segmentWith(0, 0xFA100), 0xFE800},
        {"the first of two records counts", twoRecords, 0xFE800},
        {"a signature off the 16-byte grid is not found", segmentWith(8, 0xFA100), std::nullopt},
        {"no signature at all", std::vector<uint8_t>(kFirmwareSegmentSize, 0xFF), std::nullopt},
        {"the record's address word would pass the end", segmentWith(0xFFF0, 0xFA100),
         std::nullopt},
        {"the descriptor lies above the segment", segmentWith(0, 0x100000), std::nullopt},
        {"the descriptor lies below the segment", segmentWith(0, 0xEFFF0), std::nullopt},
        {"the descriptor's entry word would pass the end", segmentWith(0, 0xFFFFA), std::nullopt},
        {"the last descriptor whose entry word fits", segmentWith(0, 0xFFFF8), 0xFE800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findPowerOnEntry(c.segment), c.entry);
    }
}

uint8_t sum(std::span<const uint8_t> bytes) {
    uint8_t total = 0;
    for (const uint8_t b : bytes) {
        total = static_cast<uint8_t>(total + b);
    }
    return total;
}

TEST(PowerOnRequestTable, AsksForTheThreeItemsWithItsChecksum) {
    std::vector<uint8_t> space(kTableSpace, 0xEE);
    writeRequestTable(space);
    const uint8_t expectedStart[16] = {'T', 'K', 'V', 'Z', 'S', 'T', 'R', 0, 1, 0, 32, 0};
    EXPECT_EQ(std::memcmp(space.data(), expectedStart, 12), 0);
    EXPECT_EQ(space[13] | space[14] | space[15], 0);
    const uint16_t items[] = {0x77, 0, 0x78, 0, 0x79, 0, 0xFFFF, 0xFFFF};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(loadLe16(space.data() + 16 + 2 * i), items[i]) << i;
    }
    EXPECT_EQ(sum(std::span(space).first(32)), 0);
    EXPECT_EQ(space[32], 0xEE);  // nothing past the table
}

// A firmware table in a table space: header with `length`, the items, then the end mark.
std::vector<uint8_t> firmwareTable(std::vector<std::pair<uint16_t, uint16_t>> items,
                                   bool endMark = true) {
    std::vector<uint8_t> table(kTableSpace, 0);
    std::memcpy(table.data(), "TKVZSTR", 8);
    storeLe16(table.data() + 8, 1);
    size_t offset = 16;
    for (const auto& [id, value] : items) {
        storeLe16(table.data() + offset, id);
        storeLe16(table.data() + offset + 2, value);
        offset += 4;
    }
    if (endMark) {
        storeLe16(table.data() + offset, 0xFFFF);
        storeLe16(table.data() + offset + 2, 0xFFFF);
        offset += 4;
    } else {
        // Items to the end of the table space, none of them an end mark.
        for (; offset + 4 <= table.size(); offset += 4) {
            storeLe16(table.data() + offset, 0x0001);
        }
    }
    storeLe16(table.data() + 10, static_cast<uint16_t>(std::min(offset, size_t{0xFFFF})));
    return table;
}

TEST(PowerOnReadWalk, StoresTheItemsItFinds) {
    struct Case {
        const char* name;
        std::vector<uint8_t> table;
        std::optional<uint32_t> mode, first, second;
    };
    const Case cases[] = {
        {"mode 3, 0x07 and 0x30 give 3, 7 and 30",
         firmwareTable({{0x77, 3}, {0x78, 0x07}, {0x79, 0x30}}), 3, 7, 30},
        {"the time fields take their low byte only",
         firmwareTable({{0x78, 0x1259}, {0x79, 0xAB99}}), std::nullopt, 59, 99},
        {"the mode is all 16 bits", firmwareTable({{0x77, 0xFFFE}}), 0xFFFE, std::nullopt,
         std::nullopt},
        {"other identifiers are skipped, order does not matter",
         firmwareTable({{0x10, 1}, {0x79, 0x45}, {0x77, 2}}), 2, std::nullopt, 45},
        {"an end mark first visits nothing", firmwareTable({}), std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PowerOnSetting> setting = readPowerOnSetting(c.table);
        ASSERT_TRUE(setting.has_value());
        EXPECT_EQ(setting->mode, c.mode);
        EXPECT_EQ(setting->firstTime, c.first);
        EXPECT_EQ(setting->secondTime, c.second);
    }
}

TEST(PowerOnWriteWalk, ChangesTheModeAlwaysAndTheTimesOnlyForMode3) {
    struct Case {
        const char* name;
        uint32_t mode, first, second;
        std::vector<std::pair<uint16_t, uint16_t>> expected;
    };
    const std::vector<std::pair<uint16_t, uint16_t>> stored = {
        {0x77, 3}, {0x78, 0x12}, {0x10, 0x5555}, {0x79, 0x34}};
    const Case cases[] = {
        {"mode 2 changes only the mode",
         2,
         7,
         30,
         {{0x77, 2}, {0x78, 0x12}, {0x10, 0x5555}, {0x79, 0x34}}},
        {"mode 3 writes the times in BCD",
         3,
         7,
         30,
         {{0x77, 3}, {0x78, 0x07}, {0x10, 0x5555}, {0x79, 0x30}}},
        {"the mode keeps its low 16 bits",
         0x10002,
         7,
         30,
         {{0x77, 2}, {0x78, 0x12}, {0x10, 0x5555}, {0x79, 0x34}}},
        {"times of 99 and 0", 3, 99, 0, {{0x77, 3}, {0x78, 0x99}, {0x10, 0x5555}, {0x79, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> table = firmwareTable(stored);
        table[12] = 0x5A;  // whatever checksum the firmware left
        ASSERT_TRUE(writePowerOnSetting(table, c.mode, c.first, c.second));
        EXPECT_EQ(table, [&] {
            std::vector<uint8_t> expected = firmwareTable(c.expected);
            expected[12] = table[12];
            return expected;
        }());
        EXPECT_EQ(sum(std::span(table).first(loadLe16(table.data() + 10))), 0);
    }
}

TEST(PowerOnWalks, AHostileTableIsRefusedWithoutReadingPastTheSpace) {
    struct Case {
        const char* name;
        std::vector<uint8_t> table;
        bool readable;
        bool writable;
    };
    std::vector<uint8_t> longLength = firmwareTable({{0x77, 1}});
    storeLe16(longLength.data() + 10, 5000);
    std::vector<uint8_t> lastEndMark = firmwareTable({}, false);
    storeLe16(lastEndMark.data() + kTableSpace - 4, 0xFFFF);
    storeLe16(lastEndMark.data() + 10, static_cast<uint16_t>(kTableSpace));
    // A length that leaves out the checksum byte (offset 12) cannot be summed to 0 by it.
    std::vector<uint8_t> shortLength = firmwareTable({{0x77, 1}});
    storeLe16(shortLength.data() + 10, 12);
    std::vector<uint8_t> lengthToChecksum = firmwareTable({{0x77, 1}});
    storeLe16(lengthToChecksum.data() + 10, 13);
    const Case cases[] = {
        {"a length that leaves out the checksum byte", shortLength, true, false},
        {"a length that ends at the checksum byte", lengthToChecksum, true, true},
        {"a length past the table space", longLength, true, false},
        {"no end mark inside the table space", firmwareTable({{0x77, 1}}, false), false, false},
        {"the end mark in the last item of the space", lastEndMark, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The walks get exactly the table space; the sanitizers catch a read past it.
        std::vector<uint8_t> table = c.table;
        EXPECT_EQ(readPowerOnSetting(table).has_value(), c.readable);
        EXPECT_EQ(writePowerOnSetting(table, 3, 7, 30), c.writable);
    }
}

}  // namespace
