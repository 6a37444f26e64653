// Unit tests of the memory the driver reaches: the firmware segment with its BIOS32 directory
// and "*COR" record, the driver's areas (placement, handles, limits) and physical reads and
// writes over both.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "driver_areas.h"
#include "firmware_segment.h"
#include "physical_memory.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {
namespace {

using sentrim::platform::loadLe32;

// Builds the firmware segment and the driver's areas on their own, without a device or requests,
// and compares them by physical address. segmentAt() turns such an address into a pointer by
// subtracting kBase; it does no range check, so the address must lie inside the segment. The area
// tests cover placement and limits first, and the physical memory tests then lay segment and areas
// into one address space. There reads take both, while writes are given the areas alone and refuse
// the segment by its address range.
const uint8_t* segmentAt(const FirmwareSegment& firmware, uint32_t address) {
    return firmware.bytes().data() + (address - FirmwareSegment::kBase);
}

TEST(FirmwareSegmentTest, DirectoryHeaderIsValidAndFound) {
    const FirmwareSegment firmware;
    const uint8_t* header = segmentAt(firmware, FirmwareSegment::kDirectoryHeader);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 4), "_32_");
    EXPECT_EQ(loadLe32(header + 4), FirmwareSegment::kDirectoryEntry);
    EXPECT_EQ(header[8], 0);  // revision
    EXPECT_EQ(header[9], 1);  // paragraphs
    // A BIOS32 header is valid only if its bytes add up to 0 modulo 256. The sum runs over 16
    // bytes because the length byte above says one paragraph of 16.
    EXPECT_EQ(std::accumulate(header, header + 16, 0u) % 256, 0u);
    // The directory is looked for at paragraph boundaries, so a header placed off a multiple of 16
    // would not be found.
    EXPECT_EQ(FirmwareSegment::kDirectoryHeader % 16, 0u);
    // The search returns the entry address stored in the header, not the address of the header
    // itself.
    EXPECT_EQ(firmware.findDirectory(), FirmwareSegment::kDirectoryEntry);
}

TEST(FirmwareSegmentTest, CorRecordPointsToTheDescriptor) {
    const FirmwareSegment firmware;
    const uint8_t* record = segmentAt(firmware, FirmwareSegment::kCorRecord);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 4), "*COR");
    // The descriptor's address sits unaligned at byte 51 of the record, so it is loaded bytewise
    // as little endian. It must be known to lie in the segment before segmentAt() may use it,
    // hence the ASSERT that follows.
    const uint32_t descriptor = loadLe32(record + 51);
    ASSERT_TRUE(FirmwareSegment::contains(descriptor));
    EXPECT_EQ(loadLe32(segmentAt(firmware, descriptor) + 4), FirmwareSegment::kPowerOnEntry);
    // The first "*COR" on a paragraph is this one.
    for (uint32_t offset = 0; offset < FirmwareSegment::kCorRecord - FirmwareSegment::kBase;
         offset += 16) {
        ASSERT_NE(std::string(reinterpret_cast<const char*>(firmware.bytes().data() + offset), 4),
                  "*COR");
    }
}

TEST(FirmwareSegmentTest, DirectoryCall) {
    struct Case {
        uint32_t entry, name, function;
        bool found;
    };
    // Names are four characters packed with the first in the lowest byte: 0x24524153 is 53 41 52
    // 24 in memory, "SAR$". Each failing case changes one of entry, name and function from the
    // first, working case.
    const Case cases[] = {
        {FirmwareSegment::kDirectoryEntry, 0x24524153, 0, true},   // "SAR$"
        {FirmwareSegment::kDirectoryEntry, 0x49435024, 0, false},  // "$PCI": not on this board
        {FirmwareSegment::kDirectoryEntry, 0x24524153, 1, false},  // only function 0
        {FirmwareSegment::kServiceEntry, 0x24524153, 0, false},    // not the directory's entry
        {0, 0x24524153, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.entry << " " << c.name << " " << c.function);
        const auto service = FirmwareSegment::callDirectory(c.entry, c.name, c.function);
        ASSERT_EQ(service.has_value(), c.found);
        if (service) {
            // A caller gets a base and an offset and must add them to reach the service; the sum
            // has to be the entry the firmware answers at.
            EXPECT_EQ(service->base + service->entryOffset, FirmwareSegment::kServiceEntry);
            EXPECT_EQ(service->base, FirmwareSegment::kBase);
            EXPECT_EQ(service->length, FirmwareSegment::kSize);
        }
    }
}

TEST(DriverAreasTest, AreasAreDistinctAlignedAndZeroed) {
    DriverAreas areas;
    const auto a = areas.allocate(65536);
    // One byte still takes a whole page of address space, so the next area starts kPageSize
    // further on.
    const auto b = areas.allocate(1);
    const auto c = areas.allocate(4097);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->address, DriverAreas::kFirstAddress);
    EXPECT_EQ(b->address, a->address + 65536);
    EXPECT_EQ(c->address, b->address + DriverAreas::kPageSize);
    EXPECT_NE(a->handle, b->handle);
    EXPECT_NE(b->handle, c->handle);
    EXPECT_NE(a->handle, 0u);
    // The view has the size asked for, 4097, not the two pages the area occupies.
    EXPECT_EQ(areas.bytes(c->handle).size(), 4097u);
    EXPECT_EQ(std::count(areas.bytes(a->handle).begin(), areas.bytes(a->handle).end(), 0), 65536);
    // The total counts requested bytes without page rounding: 65536 + 1 + 4097 = 69634.
    EXPECT_EQ(areas.totalSize(), 65536u + 1 + 4097);

    // A freed range is used again, by a new handle.
    ASSERT_TRUE(areas.free(b->handle));
    // Freeing a handle twice is reported as a failure and changes nothing, and its bytes are an
    // empty view from then on.
    EXPECT_FALSE(areas.free(b->handle));
    EXPECT_TRUE(areas.bytes(b->handle).empty());
    // 100 bytes fit in the one-page gap that b left between a and c, so the new area takes b's
    // address. The new handle keeps a stale copy of b's handle from reaching the new area.
    const auto d = areas.allocate(100);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->address, b->address);
    EXPECT_NE(d->handle, b->handle);

    // c has 4097 bytes, so offset 4096 is its last one. Offset 4097 lies in the same page but
    // belongs to no area: the lookup goes by size, not by page.
    ASSERT_TRUE(areas.areaAt(c->address + 4096));
    EXPECT_EQ(areas.areaAt(c->address + 4096)->handle, c->handle);
    EXPECT_FALSE(areas.areaAt(c->address + 4097));
    EXPECT_FALSE(areas.areaAt(DriverAreas::kFirstAddress - 1));
    // a, c and d remain; b was freed.
    EXPECT_EQ(areas.list().size(), 3u);

    const std::vector<uint8_t> data = {1, 2, 3};
    const auto e = areas.allocateWith(data);
    ASSERT_TRUE(e);
    EXPECT_EQ(std::vector<uint8_t>(areas.bytes(e->handle).begin(), areas.bytes(e->handle).end()),
              data);

    areas.reset();
    EXPECT_TRUE(areas.list().empty());
    EXPECT_EQ(areas.totalSize(), 0u);
}

TEST(DriverAreasTest, LimitsRefuseWithoutAllocating) {
    DriverAreas areas;
    EXPECT_FALSE(areas.allocate(0));
    EXPECT_FALSE(areas.allocate(DriverAreas::kMaxAreaSize + 1));
    // Empty data is refused just like a size of zero.
    EXPECT_FALSE(areas.allocateWith({}));
    EXPECT_TRUE(areas.list().empty());

    // The total cap: fill it with the largest areas, then one byte more fails.
    for (uint32_t i = 0; i < DriverAreas::kMaxTotalSize / DriverAreas::kMaxAreaSize; ++i) {
        ASSERT_TRUE(areas.allocate(DriverAreas::kMaxAreaSize)) << i;
    }
    EXPECT_FALSE(areas.allocate(1));
    // Freeing gives the area's size back to the total, so an allocation that was just refused now
    // succeeds.
    ASSERT_TRUE(areas.free(areas.list().front().handle));
    EXPECT_TRUE(areas.allocate(1));

    // The count cap.
    areas.reset();
    // One-byte areas add only kMaxAreas bytes to the total, so it is the number of areas and not
    // their size that refuses the next one.
    for (size_t i = 0; i < DriverAreas::kMaxAreas; ++i) {
        ASSERT_TRUE(areas.allocate(1)) << i;
    }
    EXPECT_FALSE(areas.allocate(1));
    EXPECT_EQ(areas.list().size(), DriverAreas::kMaxAreas);
}

TEST(PhysicalMemoryTest, ReadsTheSegmentAreasAndAllOnesElsewhere) {
    const FirmwareSegment firmware;
    DriverAreas areas;
    const std::vector<uint8_t> data = {0x10, 0x20, 0x30, 0x40};
    const auto area = areas.allocateWith(data);
    ASSERT_TRUE(area);

    // The whole segment, with a byte before it.
    std::vector<uint8_t> out(FirmwareSegment::kSize + 1);
    ASSERT_EQ(readPhysical(firmware, areas, FirmwareSegment::kBase - 1, out),
              PhysicalAccess::kDone);
    // The byte below the segment belongs to nothing and reads as 0xFF; the read as a whole still
    // reports kDone.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_TRUE(std::equal(out.begin() + 1, out.end(), firmware.bytes().begin()));

    // An area with unmapped bytes on both sides.
    std::vector<uint8_t> around(6);
    ASSERT_EQ(readPhysical(firmware, areas, area->address - 1, around), PhysicalAccess::kDone);
    EXPECT_EQ(around, (std::vector<uint8_t>{0xFF, 0x10, 0x20, 0x30, 0x40, 0xFF}));

    // Two bytes from 0xFFFFFFFE end on the last 32-bit address, 0xFFFFFFFF. A third would pass 4
    // GiB, which is refused instead of wrapping round to address 0.
    std::vector<uint8_t> last(2);
    EXPECT_EQ(readPhysical(firmware, areas, 0xFFFFFFFE, last), PhysicalAccess::kDone);
    EXPECT_EQ(last, (std::vector<uint8_t>{0xFF, 0xFF}));
    std::vector<uint8_t> past(3);
    EXPECT_EQ(readPhysical(firmware, areas, 0xFFFFFFFE, past), PhysicalAccess::kOutOfRange);
}

TEST(PhysicalMemoryTest, WritesReachAreasButNeverTheSegment) {
    const FirmwareSegment firmware;
    const FirmwareSegment pristine;
    DriverAreas areas;
    const auto area = areas.allocate(4);
    ASSERT_TRUE(area);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};

    // Six bytes at offset 2 of a four-byte area: 1 and 2 land in it, while 3 to 6 fall on unmapped
    // addresses and are dropped, and the write still reports kDone.
    EXPECT_EQ(writePhysical(areas, area->address + 2, data), PhysicalAccess::kDone);
    EXPECT_EQ(
        std::vector<uint8_t>(areas.bytes(area->handle).begin(), areas.bytes(area->handle).end()),
        (std::vector<uint8_t>{0, 0, 1, 2}));

    struct Case {
        uint32_t address;
        PhysicalAccess expected;
    };
    // Every write is six bytes long. From kBase - 5 the last byte falls on kBase and the whole
    // write is refused; from kBase - 6 it ends on kBase - 1 and passes. From 0xFFFFFFFC it would
    // run two bytes past 4 GiB.
    const Case cases[] = {
        {FirmwareSegment::kBase, PhysicalAccess::kFirmwareSegment},
        {FirmwareSegment::kBase - 5, PhysicalAccess::kFirmwareSegment},  // runs into it
        {0xFFFFF, PhysicalAccess::kFirmwareSegment},
        {FirmwareSegment::kBase - 6, PhysicalAccess::kDone},  // ends right before it
        {0x100000, PhysicalAccess::kDone},
        {0xFFFFFFFC, PhysicalAccess::kOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.address);
        EXPECT_EQ(writePhysical(areas, c.address, data), c.expected);
    }
    EXPECT_EQ(firmware.bytes(), pristine.bytes());
}

}  // namespace
}  // namespace sentrim::board
