#include "smart_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "kbio_api.h"

namespace {

using sentrim::kbio::AttributeEntry;
using sentrim::kbio::buildCommand;
using sentrim::kbio::commandReplyData;
using sentrim::kbio::DiskCommand;
using sentrim::kbio::findAttribute;
using sentrim::kbio::versionReplyValid;

using Block = std::array<uint8_t, 32>;

TEST(SmartCommands, CommandBlocksCarryTheRegistersOfEachCommandForTheDrive) {
    struct Case {
        DiskCommand command;
        int drive;
        uint32_t code;
        uint32_t capacity;
        Block block;
    };
    // size (LE32) | features count number cyl-lo cyl-hi drive/head command reserved | drive | 0...
    const Case cases[] = {
        {DiskCommand::kIdentify,
         0,
         SMART_RCV_DRIVE_DATA,
         528,
         {0x00, 0x02, 0, 0, 0x00, 1, 1, 0x00, 0x00, 0xA0, 0xEC, 0, 0}},
        {DiskCommand::kIdentify,
         3,
         SMART_RCV_DRIVE_DATA,
         528,
         {0x00, 0x02, 0, 0, 0x00, 1, 1, 0x00, 0x00, 0xB0, 0xEC, 0, 3}},
        {DiskCommand::kEnableSmart,
         1,
         SMART_SEND_DRIVE_COMMAND,
         16,
         {0x00, 0x00, 0, 0, 0xD8, 1, 1, 0x4F, 0xC2, 0xB0, 0xB0, 0, 1}},
        {DiskCommand::kEnableSmart,
         4,
         SMART_SEND_DRIVE_COMMAND,
         16,
         {0x00, 0x00, 0, 0, 0xD8, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 4}},
        {DiskCommand::kReadAttributes,
         2,
         SMART_RCV_DRIVE_DATA,
         528,
         {0x00, 0x02, 0, 0, 0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 2}},
        {DiskCommand::kReadAttributes,
         5,
         SMART_RCV_DRIVE_DATA,
         528,
         {0x00, 0x02, 0, 0, 0xD0, 1, 1, 0x4F, 0xC2, 0xB0, 0xB0, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "command " << static_cast<int>(c.command) << " drive " << c.drive);
        const auto request = buildCommand(c.command, c.drive);
        EXPECT_EQ(request.code, c.code);
        EXPECT_EQ(request.outputCapacity, c.capacity);
        EXPECT_EQ(request.dataBytes, c.capacity - 16);
        EXPECT_EQ(request.input, c.block);
    }
}

// A reply of `size` bytes: the header declares `declared` data bytes and `driverError`, the data
// counts up from 1 so that a misplaced window shows.
std::vector<uint8_t> reply(size_t size, uint32_t declared, uint8_t driverError = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 16; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i - 15);
    }
    for (size_t i = 0; i < 4 && i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(declared >> (8 * i));
    }
    if (size > 4) {
        bytes[4] = driverError;
    }
    return bytes;
}

TEST(SmartCommands, ReplyDataNeedsTheWholeHeaderAndDataAndNoDriverError) {
    struct Case {
        const char* what;
        DiskCommand command;
        std::vector<uint8_t> returned;
        bool accepted;
    };
    const Case cases[] = {
        {"whole sector", DiskCommand::kReadAttributes, reply(528, 512), true},
        {"more than asked for", DiskCommand::kIdentify, reply(600, 512), true},
        {"declared size above what came", DiskCommand::kIdentify, reply(528, 0xFFFFFFFF), true},
        {"one byte short", DiskCommand::kIdentify, reply(527, 512), false},
        {"header only", DiskCommand::kReadAttributes, reply(16, 512), false},
        {"nothing", DiskCommand::kIdentify, {}, false},
        {"declares less data", DiskCommand::kIdentify, reply(528, 511), false},
        {"driver error", DiskCommand::kReadAttributes, reply(528, 512, 1), false},
        {"command without data", DiskCommand::kEnableSmart, reply(16, 0), true},
        {"short header", DiskCommand::kEnableSmart, reply(15, 0), false},
        {"driver error without data", DiskCommand::kEnableSmart, reply(16, 0, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto request = buildCommand(c.command, 0);
        const auto data = commandReplyData(request, c.returned);
        ASSERT_EQ(data.has_value(), c.accepted);
        if (c.accepted) {
            ASSERT_EQ(data->size(), request.dataBytes);
            if (!data->empty()) {
                EXPECT_EQ(data->data(), c.returned.data() + 16);
                EXPECT_EQ(data->front(), 1);
                EXPECT_EQ(data->back(), static_cast<uint8_t>(512));
            }
        }
    }
}

TEST(SmartCommands, VersionReplyMustHoldAll24Bytes) {
    const std::vector<uint8_t> bytes(40, 1);
    EXPECT_TRUE(versionReplyValid(std::span(bytes).first(24)));
    EXPECT_TRUE(versionReplyValid(bytes));
    EXPECT_FALSE(versionReplyValid(std::span(bytes).first(23)));
    EXPECT_FALSE(versionReplyValid({}));
}

// A SMART sector with the given attribute numbers in its first entries; each entry's other bytes
// carry its index so that the entry found can be told apart from another with the same number.
std::vector<uint8_t> sectorWith(const std::vector<int>& ids) {
    std::vector<uint8_t> sector(512);
    sector[0] = 0x10;
    for (size_t i = 0; i < ids.size(); ++i) {
        uint8_t* entry = sector.data() + 2 + 12 * i;
        entry[0] = static_cast<uint8_t>(ids[i]);
        if (ids[i] != 0) {
            entry[3] = 100;
            entry[5] = static_cast<uint8_t>(i + 1);
        }
    }
    return sector;
}

TEST(SmartCommands, FindAttributeTakesTheFirstMatchingEntry) {
    // Entries 0-6: 1, 5, 194, 9, 194, empty, 197; the rest empty.
    const std::vector<uint8_t> sector = sectorWith({1, 5, 194, 9, 194, 0, 197});
    struct Case {
        int32_t attribute;
        int index;  // the entry expected, -1 for none
    };
    const Case cases[] = {
        {1, 0},    {194, 2},  {197, 6}, {0, 5},
        {200, -1}, {256, -1}, {-1, -1}, {450, -1},  // 450 has 194 in its low byte
        {-62, -1},                                  // so does -62 as a byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        const std::optional<AttributeEntry> entry = findAttribute(sector, c.attribute);
        ASSERT_EQ(entry.has_value(), c.index >= 0);
        if (entry) {
            EXPECT_TRUE(
                std::equal(entry->begin(), entry->end(), sector.begin() + 2 + 12 * c.index));
        }
    }
}

TEST(SmartCommands, AttributeZeroMatchesAnEntryByItsNumberAlone) {
    std::vector<uint8_t> sector = sectorWith({1, 194});
    // Entry 1 keeps its values but has number 0: it is the first empty entry.
    sector[2 + 12] = 0;
    const auto entry = findAttribute(sector, 0);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)[5], 2);
    // A table without an empty entry has nothing for attribute 0.
    std::vector<int> full(30, 9);
    EXPECT_FALSE(findAttribute(sectorWith(full), 0).has_value());
}

TEST(SmartCommands, FindAttributeLooksOnlyAtThe30EntriesItHolds) {
    std::vector<int> ids(30, 9);
    ids[29] = 231;
    std::vector<uint8_t> sector = sectorWith(ids);
    sector[2 + 12 * 30] = 77;  // past the table: vendor bytes, never an entry
    EXPECT_TRUE(findAttribute(sector, 231).has_value());
    EXPECT_FALSE(findAttribute(sector, 77).has_value());

    // A short sector: only entries it holds completely are looked at.
    const std::span<const uint8_t> whole(sector);
    EXPECT_TRUE(findAttribute(whole.first(2 + 12 * 30), 231).has_value());
    EXPECT_FALSE(findAttribute(whole.first(2 + 12 * 30 - 1), 231).has_value());
    EXPECT_TRUE(findAttribute(whole.first(2 + 12), 9).has_value());
    EXPECT_FALSE(findAttribute(whole.first(2 + 11), 9).has_value());
    EXPECT_FALSE(findAttribute(whole.first(1), 0).has_value());
    EXPECT_FALSE(findAttribute({}, 0).has_value());
}

}  // namespace
