#include "ata_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ata_sectors.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

using namespace std::chrono_literals;

uint16_t sectorWord(const AtaSector& sector, size_t word) {
    return static_cast<uint16_t>(sector[2 * word] | sector[2 * word + 1] << 8);
}

uint32_t identifyLong(const IdentifyWords& words, size_t first) {
    return static_cast<uint32_t>(words[first] | words[first + 1] << 16);
}

uint64_t identifyQuad(const IdentifyWords& words, size_t first) {
    uint64_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= uint64_t{words[first + i]} << (16 * i);
    }
    return value;
}

std::vector<AtaDisk> everyDefaultDisk(Scenario scenario = Scenario::kSteady) {
    std::vector<AtaDisk> disks;
    for (unsigned slot = 0; slot < kDriveSlots; ++slot) {
        disks.emplace_back(slot, scenario);
    }
    return disks;
}

// --- Identify data ------------------------------------------------------------------------

TEST(IdentifySector, StringsAreTwoCharactersPerWordHighByteFirstAndSpacePadded) {
    const DiskIdentity identity{"ABC", "S1", "F", 1'000'000, 7200};
    const IdentifyWords words = identifyWords(identity);
    EXPECT_EQ(words[kModelFirstWord], 'A' << 8 | 'B');
    EXPECT_EQ(words[kModelFirstWord + 1], 'C' << 8 | ' ');
    for (size_t word = kModelFirstWord + 2; word < kModelFirstWord + kModelLength / 2; ++word) {
        EXPECT_EQ(words[word], 0x2020) << "word " << word;
    }
    EXPECT_EQ(words[kSerialFirstWord], 'S' << 8 | '1');
    EXPECT_EQ(words[kSerialFirstWord + 9], 0x2020);
    EXPECT_EQ(words[kFirmwareFirstWord], 'F' << 8 | ' ');
    EXPECT_EQ(words[kFirmwareFirstWord + 3], 0x2020);
    // The fields around the strings are not touched by them.
    EXPECT_EQ(words[kSerialFirstWord - 1], 0);
    EXPECT_EQ(words[kModelFirstWord + 20], 0x8010);
}

TEST(IdentifySector, FullLengthStringsFillTheirFieldsExactly) {
    const DiskIdentity identity{std::string(40, 'M'), std::string(20, 'S'), std::string(8, 'F'),
                                1'000'000, 7200};
    const IdentifyWords words = identifyWords(identity);
    EXPECT_EQ(identifyString(words, kModelFirstWord, kModelLength), identity.model);
    EXPECT_EQ(identifyString(words, kSerialFirstWord, kSerialLength), identity.serial);
    EXPECT_EQ(identifyString(words, kFirmwareFirstWord, kFirmwareLength), identity.firmware);
    EXPECT_EQ(words[kFirmwareFirstWord - 1], 0);     // word 22
    EXPECT_EQ(words[kSerialFirstWord + 10], 0);      // word 20
    EXPECT_EQ(words[kModelFirstWord + 20], 0x8010);  // word 47
}

TEST(IdentifySector, EveryDefaultDiskHasSmartOnAndAValidIntegrityWord) {
    std::set<std::string> models, serials;
    for (const AtaDisk& disk : everyDefaultDisk()) {
        const DiskIdentity& identity = disk.identity();
        SCOPED_TRACE(identity.model);
        const AtaSector sector = disk.identifySector();
        const IdentifyWords words = identifyWords(identity);
        for (size_t i = 0; i < kIdentifyWordCount; ++i) {
            ASSERT_EQ(sectorWord(sector, i), words[i]) << "word " << i << " is little-endian";
        }
        EXPECT_EQ(identifyString(words, kModelFirstWord, kModelLength), identity.model);
        EXPECT_EQ(identifyString(words, kSerialFirstWord, kSerialLength), identity.serial);
        EXPECT_EQ(identifyString(words, kFirmwareFirstWord, kFirmwareLength), identity.firmware);
        EXPECT_TRUE(words[kCommandSetsSupportedWord] & kSmartFeatureBit);
        EXPECT_TRUE(words[kCommandSetsEnabledWord] & kSmartFeatureBit);
        EXPECT_EQ(sector[510], kIntegritySignature);
        EXPECT_TRUE(sectorChecksumHolds(sector));
        models.insert(identity.model);
        serials.insert(identity.serial);
    }
    EXPECT_EQ(models.size(), kDriveSlots);
    EXPECT_EQ(serials.size(), kDriveSlots);
}

TEST(IdentifySector, CapacityWords) {
    struct Case {
        uint64_t sectors;
        uint16_t cylinders;
        uint32_t lba28;
    };
    const Case cases[] = {
        {1'000'000, 992, 1'000'000},       // small: CHS and LBA28 both exact
        {16'514'064, 16383, 16'514'064},   // the largest CHS disk
        {976'773'168, 16383, 0x0FFFFFFF},  // beyond LBA28: only words 100-103
        {0x0FFFFFFF, 16383, 0x0FFFFFFF},   // exactly the LBA28 limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        const IdentifyWords words = identifyWords({"M", "S", "F", c.sectors, 7200});
        EXPECT_EQ(words[1], c.cylinders);
        EXPECT_EQ(words[3], 16);
        EXPECT_EQ(words[6], 63);
        EXPECT_EQ(identifyLong(words, 57), uint32_t{c.cylinders} * 16 * 63);
        EXPECT_EQ(identifyLong(words, 60), c.lba28);
        EXPECT_EQ(identifyQuad(words, 100), c.sectors);
        EXPECT_TRUE(words[83] & 0x0400) << "48-bit addressing supported";
    }
}

TEST(IdentifySector, ChecksumFollowsEveryChange) {
    AtaDisk disk(0, Scenario::kSteady);
    const AtaSector before = disk.identifySector();
    for (const char* model :
         {"", "A", "KELVANE KH7500-500 rev B", "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(disk.setModel(model));
        const AtaSector sector = disk.identifySector();
        EXPECT_TRUE(sectorChecksumHolds(sector));
        EXPECT_EQ(identifyString(identifyWords(disk.identity()), kModelFirstWord, kModelLength),
                  model);
    }
    EXPECT_NE(disk.identifySector(), before);
}

TEST(IdentifySector, ABrokenSectorFailsTheChecksum) {
    AtaSector sector = AtaDisk(1, Scenario::kSteady).identifySector();
    ASSERT_TRUE(sectorChecksumHolds(sector));
    sector[100] ^= 0x01;
    EXPECT_FALSE(sectorChecksumHolds(sector));
}

TEST(AtaDiskModel, ModelNumberIsPrintableAsciiOfAtMostFortyCharacters) {
    AtaDisk disk(2, Scenario::kSteady);
    const std::string original = disk.identity().model;
    struct Case {
        std::string model;
        bool accepted;
    };
    const Case cases[] = {
        {std::string(41, 'X'), false},
        {std::string("TAB\tINSIDE"), false},
        {std::string("NUL\0INSIDE", 10), false},
        {std::string("HIGH\xC3\xA9"), false},
        {std::string(40, 'X'), true},
        {"Two  spaces", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string before = disk.identity().model;
        EXPECT_EQ(disk.setModel(c.model), c.accepted);
        EXPECT_EQ(disk.identity().model, c.accepted ? c.model : before);
    }
    EXPECT_NE(disk.identity().model, original);
}

// --- SMART data ---------------------------------------------------------------------------

TEST(SmartSector, EntriesSitByOffsetLittleEndianWithRevisionAndChecksum) {
    SmartTable table{};
    table[0] = {194, 0x0022, 35, 46, 0x0000'2E00'1623};
    table[29] = {9, 0xA1B2, 0xFE, 0x01, 0xC1C2'C3C4'C5C6};
    const AtaSector sector = smartDataSector(table);

    EXPECT_EQ(sector[0], 0x10);
    EXPECT_EQ(sector[1], 0x00);
    const std::vector<uint8_t> first = {194,  0x22, 0x00, 35,   46,   0x23,
                                        0x16, 0x00, 0x2E, 0x00, 0x00, 0};
    EXPECT_EQ(std::vector<uint8_t>(sector.begin() + 2, sector.begin() + 14), first);
    const std::vector<uint8_t> last = {9,    0xB2, 0xA1, 0xFE, 0x01, 0xC6,
                                       0xC5, 0xC4, 0xC3, 0xC2, 0xC1, 0};
    EXPECT_EQ(std::vector<uint8_t>(sector.begin() + 350, sector.begin() + 362), last);
    for (size_t at = 14; at < 350; ++at) {
        ASSERT_EQ(sector[at], 0) << "byte " << at << " of an empty entry";
    }
    EXPECT_TRUE(sectorChecksumHolds(sector));
}

TEST(SmartSector, ChecksumHoldsForEveryDefaultTableAndAnEmptyOne) {
    for (const AtaDisk& disk : everyDefaultDisk()) {
        SCOPED_TRACE(disk.identity().model);
        EXPECT_TRUE(sectorChecksumHolds(disk.smartSector()));
    }
    const AtaSector empty = smartDataSector(SmartTable{});
    EXPECT_TRUE(sectorChecksumHolds(empty));
    EXPECT_EQ(empty[2], 0);
}

TEST(AtaDiskModel, DefaultTableHasTheUsualAttributesWithTheTemperatureIn194) {
    const std::vector<uint8_t> expectedIds = {1, 3, 4, 5, 7, 9, 10, 12, 192, 194, 197, 198, 199};
    const uint8_t expectedCelsius[kDriveSlots] = {35, 38, 36, 31, 40, 33};
    for (unsigned slot = 0; slot < kDriveSlots; ++slot) {
        SCOPED_TRACE(slot);
        const AtaDisk disk(slot, Scenario::kSteady);
        const SmartTable& table = disk.attributes();
        std::vector<uint8_t> ids;
        for (const SmartAttribute& entry : table) {
            if (entry.id != 0) {
                ids.push_back(entry.id);
            }
        }
        EXPECT_EQ(ids, expectedIds);
        EXPECT_EQ(table[expectedIds.size()], SmartAttribute{}) << "the rest is empty";
        EXPECT_EQ(disk.temperature(), expectedCelsius[slot]);
        const SmartAttribute& temperature = table[9];
        ASSERT_EQ(temperature.id, kTemperatureAttribute);
        // Lowest and highest seen ride in raw bytes 2 and 4, around the temperature.
        const auto lowest = static_cast<uint8_t>(temperature.raw >> 16);
        const auto highest = static_cast<uint8_t>(temperature.raw >> 32);
        EXPECT_LT(lowest, expectedCelsius[slot]);
        EXPECT_GT(highest, expectedCelsius[slot]);
        EXPECT_EQ(temperature.current, expectedCelsius[slot]);
        EXPECT_EQ(temperature.worst, highest);
        EXPECT_TRUE(disk.answersIdentify());
        EXPECT_TRUE(disk.answersVersion());
    }
}

TEST(AtaDiskModel, DriveZeroTemperatureEntryReadsAsDocumented) {
    const AtaSector sector = AtaDisk(0, Scenario::kSteady).smartSector();
    const std::vector<uint8_t> entry = {0xC2, 0x22, 0x00, 0x23, 0x2E, 0x23,
                                        0x00, 0x16, 0x00, 0x2E, 0x00, 0x00};
    const size_t at = kSmartFirstEntry + 9 * kSmartEntrySize;
    EXPECT_EQ(std::vector<uint8_t>(sector.begin() + at, sector.begin() + at + 12), entry);
}

TEST(AtaDiskModel, SetAttributesReplacesTheWholeTable) {
    AtaDisk disk(0, Scenario::kSteady);
    SmartTable table{};
    table[0] = {9, 0x0032, 98, 97, 1234};
    table[1] = {5, 0x0033, 100, 100, kSmartRawLimit | 7};  // beyond six bytes: cut
    disk.setAttributes(table);

    EXPECT_EQ(disk.attributes()[0], table[0]);
    EXPECT_EQ(disk.attributes()[1].raw, 7u);
    for (size_t slot = 2; slot < kSmartAttributeSlots; ++slot) {
        EXPECT_EQ(disk.attributes()[slot], SmartAttribute{}) << "slot " << slot;
    }
    const AtaSector sector = disk.smartSector();
    EXPECT_EQ(sector[2], 9);
    EXPECT_EQ(sector[14], 5);
    EXPECT_EQ(sector[26], 0);
    EXPECT_TRUE(sectorChecksumHolds(sector));

    // Without attribute 194 there is no temperature, and none can be set.
    EXPECT_EQ(disk.temperature(), std::nullopt);
    EXPECT_FALSE(disk.setTemperature(40));
    EXPECT_EQ(disk.attributes()[0], table[0]);
}

TEST(AtaDiskModel, SetTemperatureWritesRawByteZeroOfTheFirst194) {
    struct Case {
        uint8_t celsius;
        uint8_t current;
        uint8_t worst;  // the worst value was 50 before
    };
    const Case cases[] = {
        {40, 40, 50},
        {60, 60, 60},
        {0, 1, 50},
        {255, 253, 253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.celsius));
        AtaDisk disk(0, Scenario::kSteady);
        SmartTable table{};
        table[0] = {9, 0x0032, 98, 97, 1234};
        table[1] = {194, 0x0022, 35, 50, 0x0000'3200'1423};
        table[2] = {194, 0x0022, 77, 77, 77};  // a second 194 is left alone
        disk.setAttributes(table);

        ASSERT_TRUE(disk.setTemperature(c.celsius));
        EXPECT_EQ(disk.temperature(), c.celsius);
        const SmartAttribute& entry = disk.attributes()[1];
        EXPECT_EQ(entry.raw, 0x0000'3200'1400u | c.celsius) << "the other raw bytes stay";
        EXPECT_EQ(entry.current, c.current);
        EXPECT_EQ(entry.worst, c.worst);
        EXPECT_EQ(entry.flags, 0x0022);
        EXPECT_EQ(disk.attributes()[2], table[2]);
        EXPECT_EQ(disk.attributes()[0], table[0]);
        EXPECT_EQ(disk.smartSector()[2 + 12 + 5], c.celsius);
    }
}

// --- Time -----------------------------------------------------------------------------------

std::vector<uint8_t> temperatures(AtaDisk& disk, std::chrono::milliseconds step, int count) {
    std::vector<uint8_t> seen;
    for (int i = 0; i < count; ++i) {
        disk.advance(step);
        seen.push_back(*disk.temperature());
    }
    return seen;
}

TEST(AtaDiskTime, SteadyDiskNeverChanges) {
    AtaDisk disk(1, Scenario::kSteady);
    const SmartTable before = disk.attributes();
    disk.advance(std::chrono::hours(30));
    disk.advance(1h);
    EXPECT_EQ(disk.attributes(), before);
}

TEST(AtaDiskTime, DemoTemperatureDriftsSlowlyWithinItsBand) {
    for (unsigned slot = 0; slot < kDriveSlots; ++slot) {
        SCOPED_TRACE(slot);
        AtaDisk disk(slot, Scenario::kDemo);
        const int start = *disk.temperature();
        const std::vector<uint8_t> seen = temperatures(disk, 10s, 6 * 60 * 3);  // three hours
        std::set<uint8_t> distinct(seen.begin(), seen.end());
        EXPECT_GE(distinct.size(), 5u) << "the temperature moves";
        int previous = start;
        for (const uint8_t celsius : seen) {
            EXPECT_LE(std::abs(celsius - start), AtaDisk::kDemoDriftCelsius);
            EXPECT_LE(std::abs(celsius - previous), 1) << "slowly: at most a degree per 10 s";
            previous = celsius;
        }
        EXPECT_TRUE(sectorChecksumHolds(disk.smartSector()));
    }
}

TEST(AtaDiskTime, DemoDriftDependsOnlyOnTheTotalTime) {
    AtaDisk steps(0, Scenario::kDemo);
    AtaDisk once(0, Scenario::kDemo);
    for (int i = 0; i < 7 * 60; ++i) {
        steps.advance(1s);
    }
    once.advance(7min);
    EXPECT_EQ(steps.attributes(), once.attributes());
    EXPECT_NE(*once.temperature(), 35) << "seven minutes moved it";

    // Far beyond one cycle of the waves the disk stays within its band.
    once.advance(std::chrono::hours(24 * 365 * 100));
    EXPECT_LE(std::abs(*once.temperature() - 35), AtaDisk::kDemoDriftCelsius);
    const SmartTable before = once.attributes();
    once.advance(-10min);
    EXPECT_EQ(once.attributes(), before) << "negative time is ignored";
}

TEST(AtaDiskTime, ControlSettingsStopTheDrift) {
    AtaDisk pinned(0, Scenario::kDemo);
    ASSERT_TRUE(pinned.setTemperature(50));
    pinned.advance(7min);
    EXPECT_EQ(pinned.temperature(), 50);

    AtaDisk replaced(0, Scenario::kDemo);
    SmartTable table{};
    table[0] = {194, 0x0022, 30, 30, 30};
    replaced.setAttributes(table);
    replaced.advance(7min);
    EXPECT_EQ(replaced.attributes(), table);
}

}  // namespace
}  // namespace sentrim::sim
