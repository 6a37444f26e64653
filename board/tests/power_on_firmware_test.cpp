// The firmware's power-on functions and the table behind them: what a caller's table must be to
// pass the firmware's checks (signature, length, checksum, end mark), the table handed out, the
// values a write takes, the damage the control channel can do, and the bytes kept across runs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "board_firmware.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {
namespace {

using sentrim::platform::loadLe16;
using sentrim::platform::storeLe16;

constexpr uint32_t kEntry = FirmwareSegment::kPowerOnEntry;

// Each test gets a new fixture, so the firmware, its table and the areas start fresh and nothing
// carries over from one test to the next.
class PowerOnFirmware : public ::testing::Test {
  protected:
    // The area is larger than the tables the tests write, yet smaller than the length of 5000 that
    // one refused case claims.
    void SetUp() override {
        area_ = *areas_.allocate(4096);
        put(PowerOnTable::encode({{0x77, 0}, {0x78, 0}, {0x79, 0}}));
    }

    // Clears the whole area before copying, so no bytes of a longer earlier table stay behind the
    // new one. The copy itself has no bound: the table must fit in the area.
    void put(const std::vector<uint8_t>& table) {
        std::span<uint8_t> bytes = areas_.bytes(area_.handle);
        std::fill(bytes.begin(), bytes.end(), 0);
        std::copy(table.begin(), table.end(), bytes.begin());
    }

    // Makes one call to the power-on entry and returns word 7 of the answer, where the status
    // stands, 0 for success. Word 5 defaults to the address of the area filled by put, and word 2
    // to 0x1180, which the firmware demands.
    uint32_t call(uint32_t word0, uint32_t word2 = 0x1180, std::optional<uint32_t> word5 = {}) {
        Bios32Words words{word0, 0, word2, 0, 0, word5.value_or(area_.address), 0, 0};
        return firmware_.call(kEntry, words, areas_)[7];
    }

    FirmwareSegment segment_;
    // Built from segment_, which therefore has to stay declared above it: members are initialised
    // in the order of their declaration.
    BoardFirmware firmware_{segment_};
    DriverAreas areas_;
    DriverAreas::Placement area_;
};

TEST_F(PowerOnFirmware, AReadHandsOutTheTableAndAWriteTakesTheValuesItHolds) {
    firmware_.powerOn.setItem(0x77, 3);
    firmware_.powerOn.setItem(0x78, 0x07);
    ASSERT_EQ(call(1), 0u);
    const std::span<uint8_t> area = areas_.bytes(area_.handle);
    // Compares as many bytes as the firmware's table has; what the area holds after them is not
    // looked at.
    EXPECT_TRUE(std::equal(firmware_.powerOn.bytes().begin(), firmware_.powerOn.bytes().end(),
                           area.begin()));
    // A write with a changed mode, an item the firmware does not keep and upper bytes in word 0.
    put(PowerOnTable::encode({{0x77, 2}, {0x50, 9}, {0x79, 0x30}}));
    ASSERT_EQ(call(0xAB00'0002), 0u);
    // Only 0x77 and 0x79 change. 0x78 was not in the written table and keeps its 0x07, and 0x50 is
    // not added.
    EXPECT_EQ(firmware_.powerOn.items(),
              (std::vector<PowerOnTable::Item>{{0x77, 2}, {0x78, 0x07}, {0x79, 0x30}}));
}

TEST_F(PowerOnFirmware, TheChecksRefuseABadCallOrTableWithItsStatus) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        uint32_t word0;
        uint32_t word2;
        bool outsideArea;
        uint32_t status;
    };
    // Bytes 10 and 11 hold the table's length, low byte first. The checksum is not adjusted here,
    // yet these cases expect the length status 0x83 and not 0x86.
    const auto setLength = [](std::vector<uint8_t>& t, uint16_t length) {
        storeLe16(t.data() + 10, length);
    };
    const Case cases[] = {
        {"an unknown function", nullptr, 3, 0x1180, false, 0x81},
        {"word 2 without 0x1180", nullptr, 1, 0x1181, false, 0x83},
        {"word 5 outside the areas", nullptr, 1, 0x1180, true, 0x82},
        {"a wrong signature", [](auto& t) { t[3] = 'X'; }, 1, 0x1180, false, 0x87},
        {"a length below header and end mark", [&](auto& t) { setLength(t, 16); }, 1, 0x1180, false,
         0x83},
        {"a length past the area", [&](auto& t) { setLength(t, 5000); }, 2, 0x1180, false, 0x83},
        {"a wrong checksum", [](auto& t) { t[12] ^= 1; }, 2, 0x1180, false, 0x86},
        {"no end mark within the length",
         [&](auto& t) {
             // Overwrites the end mark at offset 28 with 0x7A, then balances the checksum again,
             // so that the missing mark alone can cause the refusal.
             storeLe16(t.data() + 28, 0x7A);
             t[12] = 0;
             uint8_t sum = 0;
             // With three items the table is 32 bytes long. Byte 12 is zero while they are added
             // up and then takes what brings the sum to 0 modulo 256: a sum of 0x34 gives 0xCC,
             // and a sum of 0 gives 0 after the cast.
             for (size_t i = 0; i < 32; ++i) {
                 sum = static_cast<uint8_t>(sum + t[i]);
             }
             t[12] = static_cast<uint8_t>(0x100 - sum);
         },
         2, 0x1180, false, 0x87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> table = PowerOnTable::encode({{0x77, 5}, {0x78, 0}, {0x79, 0}});
        if (c.spoil) {
            c.spoil(table);
        }
        put(table);
        // A copy taken before the call, because a refused write must leave each byte of the
        // firmware's table as it was.
        const std::vector<uint8_t> kept = firmware_.powerOn.bytes();
        const uint32_t address = c.outsideArea ? 0x00100000 : area_.address;
        EXPECT_EQ(call(c.word0, c.word2, address), c.status);
        EXPECT_EQ(firmware_.powerOn.bytes(), kept);
    }
}

TEST(PowerOnTableModel, DamageShowsInTheBytesUntilTheItemsAreWrittenAgain) {
    struct Case {
        const char* name;
        std::function<void(PowerOnTable&)> damage;
        PowerOnTable::Check check;
    };
    const Case cases[] = {
        {"signature", [](auto& t) { t.damage(PowerOnTable::Damage::kSignature); },
         PowerOnTable::Check::kBadSignature},
        {"checksum", [](auto& t) { t.damage(PowerOnTable::Damage::kChecksum); },
         PowerOnTable::Check::kBadChecksum},
        {"length", [](auto& t) { t.damage(PowerOnTable::Damage::kLength, 5000); },
         PowerOnTable::Check::kBadLength},
        {"end mark", [](auto& t) { t.damage(PowerOnTable::Damage::kEndMark); },
         PowerOnTable::Check::kNoEndMark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerOnTable table;
        c.damage(table);
        EXPECT_EQ(PowerOnTable::check(table.bytes()), c.check);
        // The damaged bytes are what is kept; a restore keeps them and a fresh board's items.
        PowerOnTable restored;
        // A value set beforehand makes it visible that restore drops the table's own items: after
        // damaged bytes are restored, the items are those of a new table.
        restored.setItem(0x77, 9);
        ASSERT_TRUE(restored.restore(table.bytes()));
        EXPECT_EQ(restored.bytes(), table.bytes());
        EXPECT_EQ(restored.items(), PowerOnTable().items());
        // Setting one item builds the bytes anew, which repairs each of the four kinds of damage.
        table.setItem(0x77, 1);
        EXPECT_EQ(PowerOnTable::check(table.bytes()), PowerOnTable::Check::kValid);
    }
    PowerOnTable table;
    // A restore refuses no bytes at all and one byte more than kMaxSize. Removing an absent item
    // and setting item 0xFFFF fail too, and after all four refusals the length field still matches
    // the size.
    EXPECT_FALSE(table.restore({}));
    EXPECT_FALSE(table.restore(std::vector<uint8_t>(PowerOnTable::kMaxSize + 1, 0)));
    EXPECT_FALSE(table.removeItem(0x50));
    EXPECT_FALSE(table.setItem(0xFFFF, 1));
    EXPECT_EQ(loadLe16(table.bytes().data() + 10), table.bytes().size());
}

}  // namespace
}  // namespace sentrim::board
