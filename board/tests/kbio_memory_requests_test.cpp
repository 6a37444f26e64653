// Unit tests of the driver's memory requests through its dispatch: physical reads and writes,
// and the life of an area (create, write, read from the start or a later address, free), with a
// table of malformed requests that must fail without touching the board.
#include <gtest/gtest.h>

#include <vector>

#include "kbio_api.h"
#include "kbio_memory_requests.h"
#include "kbio_request_fixture.h"

namespace sentrim::board {
namespace {

using sentrim::platform::loadLe32;

// Drives the driver's memory request codes through the fixture's request(), so each test sees the
// status and output bytes that the dispatch returns. An allocation answers with an address and a
// handle. Later area requests name the area by that handle, while physical requests use the
// address alone, and both reach the same bytes. The tests also look behind the dispatch, at
// board_.areas and board_.segment, to see what really changed. GoogleTest builds a new fixture for
// each test, so each starts on its own board with no areas left over.
class KbioMemoryRequestsTest : public KbioRequestTest {
  protected:
    // A new area of `size` bytes: {address, handle}.
    std::pair<uint32_t, uint32_t> allocate(uint32_t size) {
        // The capacity of 8 is the least that holds the answer of two words; the table of
        // malformed requests shows 7 being refused.
        const DriverReply reply = request(IOCTL_KBIO_ALLOC_NONPAGED, requestWords({size}), 8);
        EXPECT_EQ(reply.status, 0u);
        EXPECT_EQ(reply.output.size(), 8u);
        // EXPECT records a failure but lets the helper run on, and ASSERT cannot be used in a
        // function that returns a value. This early return keeps the loads below from reading past
        // a short output.
        if (reply.output.size() != 8) {
            return {0, 0};
        }
        // Bytes 0 to 3 hold the address and bytes 4 to 7 the handle, both little-endian.
        return {loadLe32(reply.output.data()), loadLe32(reply.output.data() + 4)};
    }
};

TEST_F(KbioMemoryRequestsTest, PhysicalReadOfTheDirectoryHeader) {
    // A physical read has no length word: the output capacity is the number of bytes to read, here
    // 16.
    const DriverReply reply =
        request(IOCTL_KBIO_READ_PHYSICAL, requestWords({FirmwareSegment::kDirectoryHeader}), 16);
    ASSERT_EQ(reply.status, 0u);
    ASSERT_EQ(reply.output.size(), 16u);
    EXPECT_EQ(std::string(reply.output.begin(), reply.output.begin() + 4), "_32_");
    EXPECT_EQ(loadLe32(reply.output.data() + 4), FirmwareSegment::kDirectoryEntry);

    // With nothing mapped at the address the read still succeeds and gives 0xFF for each byte. The
    // length of 3 shows that a transfer need not be whole words.
    const DriverReply unmapped = request(IOCTL_KBIO_READ_PHYSICAL, requestWords({0x1000}), 3);
    ASSERT_EQ(unmapped.status, 0u);
    EXPECT_EQ(unmapped.output, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));

    // A read of exactly the cap passes; the malformed table asks for one byte more and is refused.
    const DriverReply largest =
        request(IOCTL_KBIO_READ_PHYSICAL, requestWords({0}), kMaxPhysicalTransfer);
    ASSERT_EQ(largest.status, 0u);
    EXPECT_EQ(largest.output.size(), kMaxPhysicalTransfer);
}

TEST_F(KbioMemoryRequestsTest, AreaLifecycle) {
    // Two areas of equal size must differ in both address and handle. The second one is never
    // freed, so it still counts in the list at the end of the test.
    const auto [address, handle] = allocate(16);
    const auto [otherAddress, otherHandle] = allocate(16);
    EXPECT_NE(address, otherAddress);
    EXPECT_NE(handle, otherHandle);

    // Write 4 bytes at the start, 2 bytes at address + 8.
    ASSERT_EQ(request(IOCTL_KBIO_WRITE_NONPAGED, requestWords({handle, 0}, {1, 2, 3, 4}), 0).status,
              0u);
    // The second input word is a start position: 0 stands for the start of the area, and another
    // value is a physical address inside it, not an offset. Offset 8 is therefore sent as address
    // + 8.
    ASSERT_EQ(
        request(IOCTL_KBIO_WRITE_NONPAGED, requestWords({handle, address + 8}, {9, 9}), 0).status,
        0u);
    // The capacity of 64 exceeds the area, so the reply is cut to its 16 bytes. The zeros between
    // and after the two writes show that a new area starts cleared.
    const DriverReply whole = request(IOCTL_KBIO_READ_NONPAGED, requestWords({handle}), 64);
    ASSERT_EQ(whole.status, 0u);
    EXPECT_EQ(whole.output, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 0}));
    // A capacity below the area's size gives just its first bytes.
    const DriverReply first = request(IOCTL_KBIO_READ_NONPAGED, requestWords({handle}), 3);
    EXPECT_EQ(first.output, (std::vector<uint8_t>{1, 2, 3}));
    // This code takes a second word, the physical address to start reading from, where the plain
    // read begins at the start of the area.
    const DriverReply fromAddress =
        request(IOCTL_KBIO_READ_NONPAGED_EX, requestWords({handle, address}), 2);
    EXPECT_EQ(fromAddress.output, (std::vector<uint8_t>{1, 2}));
    const DriverReply later =
        request(IOCTL_KBIO_READ_NONPAGED_EX, requestWords({handle, address + 8}), 4);
    EXPECT_EQ(later.output, (std::vector<uint8_t>{9, 9, 0, 0}));

    // The area is physical memory, too, and a physical write lands in it.
    ASSERT_EQ(request(IOCTL_KBIO_WRITE_PHYSICAL, requestWords({address + 4}, {7}), 0).status, 0u);
    // Six bytes from the start: the four written through the handle, the 7 that the physical write
    // put at offset 4, and an untouched 0.
    const DriverReply physical = request(IOCTL_KBIO_READ_PHYSICAL, requestWords({address}), 6);
    EXPECT_EQ(physical.output, (std::vector<uint8_t>{1, 2, 3, 4, 7, 0}));

    // Created with data.
    const DriverReply init = request(IOCTL_KBIO_ALLOC_NONPAGED_INIT, {5, 6, 7}, 8);
    ASSERT_EQ(init.status, 0u);
    const uint32_t initHandle = loadLe32(init.output.data() + 4);
    // The area is as long as the data it was created with, so a capacity of 8 returns 3 bytes.
    EXPECT_EQ(request(IOCTL_KBIO_READ_NONPAGED, requestWords({initHandle}), 8).output,
              (std::vector<uint8_t>{5, 6, 7}));

    // Freeing retires the handle: a read through it and a second free must both fail as bad input.
    ASSERT_EQ(request(IOCTL_KBIO_FREE_NONPAGED, requestWords({handle}), 0).status, 0u);
    EXPECT_EQ(request(IOCTL_KBIO_READ_NONPAGED, requestWords({handle}), 4).status,
              uint32_t{kStatusBadInput});
    EXPECT_EQ(request(IOCTL_KBIO_FREE_NONPAGED, requestWords({handle}), 0).status,
              uint32_t{kStatusBadInput});
    // Three areas were created and one was freed, so the failed second free must not have removed
    // another.
    EXPECT_EQ(board_.areas.list().size(), 2u);
}

TEST_F(KbioMemoryRequestsTest, MalformedRequestsFailAndChangeNothing) {
    const auto [address, handle] = allocate(16);
    // A row gives a label, the request code, the input, the output capacity and the expected
    // status. Some rows sit right at a limit: two bytes from 0xFFFFFFFF would end past the 32-bit
    // range, and two bytes at address + 15 start inside the 16-byte area but end one byte beyond
    // it.
    const MalformedRequest cases[] = {
        {"physical read without address", IOCTL_KBIO_READ_PHYSICAL, {1, 2}, 4, kStatusBadInput},
        {"physical read over the cap", IOCTL_KBIO_READ_PHYSICAL, requestWords({0}),
         kMaxPhysicalTransfer + 1, kStatusBadInput},
        {"physical read past 4 GiB", IOCTL_KBIO_READ_PHYSICAL, requestWords({0xFFFFFFFF}), 2,
         kStatusBadInput},
        {"physical write into the firmware", IOCTL_KBIO_WRITE_PHYSICAL,
         requestWords({FirmwareSegment::kDirectoryHeader}, {0}), 0, kStatusProtected},
        {"physical write without address", IOCTL_KBIO_WRITE_PHYSICAL, {}, 0, kStatusBadInput},
        {"area of 0 bytes", IOCTL_KBIO_ALLOC_NONPAGED, requestWords({0}), 8, kStatusBadInput},
        {"area over the cap", IOCTL_KBIO_ALLOC_NONPAGED,
         requestWords({DriverAreas::kMaxAreaSize + 1}), 8, kStatusBadInput},
        {"area without size", IOCTL_KBIO_ALLOC_NONPAGED, {}, 8, kStatusBadInput},
        {"area answer too small", IOCTL_KBIO_ALLOC_NONPAGED, requestWords({16}), 7,
         kStatusOutputTooSmall},
        {"area with no data", IOCTL_KBIO_ALLOC_NONPAGED_INIT, {}, 8, kStatusBadInput},
        {"area with data, answer too small",
         IOCTL_KBIO_ALLOC_NONPAGED_INIT,
         {1},
         4,
         kStatusOutputTooSmall},
        {"free of no area", IOCTL_KBIO_FREE_NONPAGED, requestWords({handle + 100}), 0,
         kStatusBadInput},
        {"free without handle", IOCTL_KBIO_FREE_NONPAGED, {}, 0, kStatusBadInput},
        {"read of no area", IOCTL_KBIO_READ_NONPAGED, requestWords({0}), 4, kStatusBadInput},
        {"read without handle", IOCTL_KBIO_READ_NONPAGED, {1}, 4, kStatusBadInput},
        {"read from before the area", IOCTL_KBIO_READ_NONPAGED_EX,
         requestWords({handle, address - 1}), 4, kStatusBadInput},
        {"read from past the area", IOCTL_KBIO_READ_NONPAGED_EX,
         requestWords({handle, address + 16}), 4, kStatusBadInput},
        {"read with one word", IOCTL_KBIO_READ_NONPAGED_EX, requestWords({handle}), 4,
         kStatusBadInput},
        {"write past the area", IOCTL_KBIO_WRITE_NONPAGED,
         requestWords({handle, address + 15}, {1, 2}), 0, kStatusBadInput},
        {"write of 17 bytes", IOCTL_KBIO_WRITE_NONPAGED,
         requestWords({handle, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}), 0,
         kStatusBadInput},
        {"write to no area", IOCTL_KBIO_WRITE_NONPAGED, requestWords({0, 0}, {1}), 0,
         kStatusBadInput},
        {"write without start", IOCTL_KBIO_WRITE_NONPAGED, requestWords({handle}), 0,
         kStatusBadInput},
    };
    // A freshly built segment serves as the reference for the comparison at the end, which shows
    // that the refused write to the directory header left the firmware bytes alone.
    const FirmwareSegment pristine;
    // expectFailures runs this check after each case, so a side effect is reported under the label
    // of the request that caused it. The init-capture copies the structured binding into an
    // ordinary variable for the lambda.
    expectFailures(cases, [&, area = handle] {
        // Still one area: no refused allocation added one and no refused free removed one.
        ASSERT_EQ(board_.areas.list().size(), 1u);
        const auto bytes = board_.areas.bytes(area);
        // All 16 bytes are still 0, so a refused write, such as the one of 17 bytes, has not
        // stored the part that would have fitted.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 16);
    });
    EXPECT_EQ(board_.segment.bytes(), pristine.bytes());
}

TEST_F(KbioMemoryRequestsTest, DriverLimitsAnswerNoMemory) {
    // Uses up the total allowance with areas of the largest size, so that the requests below fail
    // for lack of room and not for their own size.
    for (uint32_t i = 0; i < DriverAreas::kMaxTotalSize / DriverAreas::kMaxAreaSize; ++i) {
        allocate(DriverAreas::kMaxAreaSize);
    }
    // One byte is a valid size, hence the no-memory status instead of the bad-input one. Creating
    // an area with data is held to the same limit.
    EXPECT_EQ(request(IOCTL_KBIO_ALLOC_NONPAGED, requestWords({1}), 8).status,
              uint32_t{kStatusNoMemory});
    EXPECT_EQ(request(IOCTL_KBIO_ALLOC_NONPAGED_INIT, {1}, 8).status, uint32_t{kStatusNoMemory});
}

}  // namespace
}  // namespace sentrim::board
