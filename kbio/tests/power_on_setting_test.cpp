// The power-on exchange on a scripted driver whose firmware answers what a real board does not:
// a descriptor outside the segment, a short segment copy, a table claiming more than the table
// space, a table without an end mark, a failing firmware. Each fails without touching the
// caller's variables, and every exit after the area was made releases it and marks it absent.
#include "power_on_setting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "kbio_api.h"
#include "power_on_table.h"
#include "scripted_driver.h"
#include "sentrim/platform/byte_order.h"
#include "shared_library_data.h"
#include "temporary_root.h"

namespace {

using namespace sentrim::kbio;
using sentrim::kbio::test_support::ScriptedDriver;
using sentrim::platform::loadLe32;
using sentrim::platform::storeLe16;
using sentrim::platform::storeLe32;

constexpr uint32_t kAreaAddress = 0x00200000;
constexpr uint32_t kAreaHandle = 0x1001;

// A board whose firmware a case may spoil before the exchange, in a root of its own.
struct ScriptedFirmware {
    // Lays out the path the exchange follows. The record at segment offset 0xA000 holds, 51 bytes
    // in, the descriptor address 0xFA100. The segment copy starts at 0xF0000, so the descriptor is
    // at offset 0xA100, and the word 4 bytes into it is the entry 0xFE800.
    ScriptedFirmware() {
        segment.assign(kFirmwareSegmentSize, 0xFF);
        std::memcpy(segment.data() + 0xA000, "*COR", 4);
        storeLe32(segment.data() + 0xA000 + 51, 0xFA100);
        storeLe32(segment.data() + 0xA104, 0xFE800);
        table.assign(kTableSpace, 0);
        // Copies eight bytes: the seven letters and the terminating zero.
        std::memcpy(table.data(), "TKVZSTR", 8);
        storeLe16(table.data() + 8, 1);
        // The table's length: 16 bytes of header and eight 16-bit words make 32.
        storeLe16(table.data() + 10, 32);
        // Pairs of item number and value, closed by a pair of 0xFFFF. The values are binary-coded
        // decimal, so 0x30 is read back as 30.
        const uint16_t items[] = {0x77, 3, 0x78, 0x07, 0x79, 0x30, 0xFFFF, 0xFFFF};
        for (size_t i = 0; i < 8; ++i) {
            storeLe16(table.data() + 16 + 2 * i, items[i]);
        }
    }

    std::vector<uint8_t> segment;
    size_t segmentAnswer = kFirmwareSegmentSize;  // bytes the physical read returns
    std::vector<uint8_t> table;
    uint32_t firmwareStatus = 0;

    // The lambda looks at the fields when a request arrives, so whatever a case spoils after
    // construction takes effect.
    ScriptedDriver driver_{[this](uint32_t code, std::span<const uint8_t> input,
                                  std::span<uint8_t> output) -> DeviceResult {
        switch (code) {
            case IOCTL_KBIO_READ_PHYSICAL:
                return ScriptedDriver::reply(std::span(segment).first(segmentAnswer), output);
            case IOCTL_KBIO_ALLOC_NONPAGED: {
                uint8_t answer[8];
                storeLe32(answer, kAreaAddress);
                storeLe32(answer + 4, kAreaHandle);
                return ScriptedDriver::reply(answer, output);
            }
            case IOCTL_KBIO_BIOS32_CALL: {
                // Echoes the request's words after its first four bytes and replaces only word 7,
                // at byte 28, with the status.
                std::vector<uint8_t> words(input.begin() + 4, input.end());
                storeLe32(words.data() + 28, firmwareStatus);
                return ScriptedDriver::reply(words, output);
            }
            case IOCTL_KBIO_READ_NONPAGED:
                return ScriptedDriver::reply(table, output);
            // Writes are accepted but not kept, so a later read still returns the scripted table.
            case IOCTL_KBIO_WRITE_NONPAGED:
            case IOCTL_KBIO_FREE_NONPAGED:
                return {true, 0, 0};
            // Any other request fails, so an exchange that strays from these codes cannot succeed.
            default:
                return {false, 0, EINVAL};
        }
    }};

    sentrim::platform::test_support::TemporaryRoot root_;
    ProcessState state_{driver_};
};

TEST(PowerOnOnScriptedFirmware, HostileAnswersFailAndLeaveTheAreaReleased) {
    struct Case {
        const char* name;
        std::function<void(ScriptedFirmware&)> make;
        bool write;
        // False where the fault lies in the segment copy, which is checked before an area is
        // allocated; true where only the table or the firmware's status is wrong.
        bool areaMade;
    };
    // 0xFFFFE itself is inside the segment, but the entry word 4 bytes further on is at 0x100002,
    // past the end.
    const Case cases[] = {
        {"a descriptor address outside the segment",
         [](auto& t) { storeLe32(t.segment.data() + 0xA000 + 51, 0x00100000); }, false, false},
        {"a descriptor whose entry word passes the segment's end",
         [](auto& t) { storeLe32(t.segment.data() + 0xA000 + 51, 0xFFFFE); }, true, false},
        {"no signature record", [](auto& t) { std::memcpy(t.segment.data() + 0xA000, "*CAR", 4); },
         false, false},
        {"a short segment copy", [](auto& t) { t.segmentAnswer = 0xA000; }, false, false},
        {"a table length past the table space",
         [](auto& t) { storeLe16(t.table.data() + 10, 5000); }, true, true},
        {"a table without an end mark in the table space",
         [](auto& t) {
             // Only the first word of each pair is overwritten. The old 0xFFFF at offset 30 stays
             // as a value, and there it must not pass for an end mark.
             for (size_t offset = 16; offset + 4 <= t.table.size(); offset += 4) {
                 storeLe16(t.table.data() + offset, 0x0001);
             }
         },
         false, true},
        {"a firmware status other than 0", [](auto& t) { t.firmwareStatus = 0x86; }, false, true},
        {"a firmware status other than 0 on write", [](auto& t) { t.firmwareStatus = 0x86; }, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFirmware fresh;
        c.make(fresh);
        // Different negative markers, so a stored or swapped result would show. The write cases do
        // not pass them on.
        int32_t mode = -5, first = -6, second = -7;
        const Answer answer = c.write ? writePowerOnTime(fresh.state_, 3, 7, 30)
                                      : readPowerOnTime(fresh.state_, mode, first, second);
        EXPECT_EQ(answer.outcome, Outcome::kRefused);
        EXPECT_EQ(mode, -5);
        EXPECT_EQ(first, -6);
        EXPECT_EQ(second, -7);
        // Equal counts of allocations and releases show that the area is neither leaked nor freed
        // twice.
        EXPECT_EQ(fresh.driver_.count(IOCTL_KBIO_ALLOC_NONPAGED), c.areaMade ? 1u : 0u);
        EXPECT_EQ(fresh.driver_.count(IOCTL_KBIO_FREE_NONPAGED), c.areaMade ? 1u : 0u);
        // Nothing that did not check is written back.
        EXPECT_LE(fresh.driver_.count(IOCTL_KBIO_WRITE_NONPAGED), 1u);
        const auto shared = SharedLibraryData::get();
        ASSERT_TRUE(shared);
        // An address of 0 in the shared data is what marks the area as absent.
        EXPECT_EQ(shared->transferAreaAddress().load(), 0u);
    }
}

TEST(PowerOnOnScriptedFirmware, AGoodTableIsReadAndItsAreaReleasedKeepingTheHandle) {
    ScriptedFirmware board;
    int32_t mode = -1, first = -1, second = -1;
    const Answer answer = readPowerOnTime(board.state_, mode, first, second);
    ASSERT_EQ(answer.outcome, Outcome::kDone);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 30);
    const auto shared = SharedLibraryData::get();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->transferAreaAddress().load(), 0u);
    // Only the address is cleared on release; the handle keeps its last value, so it cannot be
    // used to tell whether an area exists.
    EXPECT_EQ(shared->transferAreaHandle().load(), kAreaHandle);
}

}  // namespace
