// KBIO_GetRtcPowerOnTime and KBIO_SetRtcPowerOnTime against a real simulator: the requests they
// send, the items they read and write, the table they write back, the firmware's failures and
// damaged tables, the shared transfer area they leave released, and the setting kept across a
// restart of the board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kbio_api.h"
#include "power_board_fixture.h"

namespace {

using sentrim::testing::BoardsimProcess;
using sentrim::testing::PowerBoard;

// The firmware entry the tests expect as word 0 of a BIOS call's input. It lies 0xE800 bytes into
// the region that the physical read at 0xF0000 begins with.
constexpr uint32_t kPowerOnEntry = 0xFE800;

// Reads a little-endian 32-bit word; the bytes 00 10 00 00 give 0x1000, which is 4096. Bytes past
// the end count as 0 instead of being read, so a truncated request looks like one with zero
// fields, and a length has to be checked on its own.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        // The cast comes before the shift because a uint8_t promotes to signed int, where a byte
        // of 0x80 or more shifted by 24 would not fit.
        value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

// The helpers look at the outcome from outside the library: the shared data file, the driver's
// list of areas and the simulator's own table. A release is therefore checked twice, as the
// address cleared for other processes and as the memory gone from the driver.
class KbioPowerOn : public PowerBoard {
  protected:
    // The physical address of the shared transfer area as every process sees it (0 = none).
    uint32_t sharedAreaAddress() {
        const std::string path = sim_.root() + "/run/kbio.shared";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            ADD_FAILURE() << "no shared library data at " << path;
            // Differs from 0, so a missing file cannot pass for an area that was released.
            return 0xFFFFFFFF;
        }
        std::vector<uint8_t> word(4);
        // The address is the 4 bytes at offset 8 of the file. The buffer starts as zeros, so a
        // short read would look like a released area; the check after the close reports it.
        const bool read = ::pread(fd, word.data(), 4, 8) == 4;
        ::close(fd);
        EXPECT_TRUE(read);
        return le32(word, 0);
    }

    // The driver's areas as the control channel lists them.
    size_t areas() {
        const auto lines = control_->command("firmware areas");
        EXPECT_TRUE(lines.has_value()) << control_->error();
        // A failed command also gives 0, but the expectation above has by then marked the test as
        // failed.
        return lines ? lines->size() : 0;
    }

    // The power-on items as "ID VALUE" lines, and whether the table checks.
    std::vector<std::string> items() {
        auto lines = control_->command("power-on show");
        EXPECT_TRUE(lines.has_value()) << control_->error();
        return lines.value_or(std::vector<std::string>{});
    }

    // The three items hold two decimal digits in hexadecimal form, while the command carries the
    // plain number: 0x30 is sent as "48" and the library reports it as 30.
    void setItems(int mode, int first, int second) {
        command("power-on set 0x77 " + std::to_string(mode));
        command("power-on set 0x78 " + std::to_string(first));
        command("power-on set 0x79 " + std::to_string(second));
    }
};

TEST_F(KbioPowerOn, TheReadFormStoresTheItemsAndReleasesTheArea) {
    setItems(3, 0x07, 0x30);
    // Drops what was logged so far, since the test compares the complete list of requests.
    takeLog();
    // No stored item here decodes to -1, so a variable still at -1 was not written.
    int32_t mode = -1, first = -1, second = -1;
    ASSERT_EQ(KBIO_GetRtcPowerOnTime(&mode, &first, &second), 1);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 30);

    const auto log = takeLog();
    std::vector<uint32_t> codes;
    for (const auto& request : log) {
        codes.push_back(request.code);
    }
    // The order matters: the entry is looked up first, the table space is filled before the
    // firmware call, the result is read back after it, and the area is freed last.
    EXPECT_EQ(codes, (std::vector<uint32_t>{IOCTL_KBIO_READ_PHYSICAL, IOCTL_KBIO_ALLOC_NONPAGED,
                                            IOCTL_KBIO_WRITE_NONPAGED, IOCTL_KBIO_BIOS32_CALL,
                                            IOCTL_KBIO_READ_NONPAGED, IOCTL_KBIO_FREE_NONPAGED}));
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(le32(log[0].input, 0), 0xF0000u);
    EXPECT_EQ(le32(log[1].input, 0), 4096u);
    // Handle, 0 and the first 4080 bytes of the table space, the request table first.
    EXPECT_EQ(log[2].inputLength, 4088u);
    EXPECT_EQ(le32(log[2].input, 4), 0u);
    // The input begins with two 4-byte words, the handle and the 0, so the table starts at byte 8;
    // 8 + 4080 gives the 4088 checked above.
    EXPECT_EQ(std::memcmp(log[2].input.data() + 8, "TKVZSTR", 8), 0);
    // The read call: the entry from the "*COR" descriptor, word 0 = 1, word 2 = 0x1180, word 5
    // the area's address, the rest 0.
    const uint32_t area = le32(log[3].input, 4 + 4 * 5);
    EXPECT_NE(area, 0u);
    // The entry comes before the call's words, so word n of the call is at index n + 1: the area's
    // address, word 5, is at index 6, byte 24 of the input.
    const uint32_t expected[] = {kPowerOnEntry, 1, 0, 0x1180, 0, 0, area, 0, 0};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(le32(log[3].input, 4 * i), expected[i]) << "word " << i;
    }
    EXPECT_EQ(sharedAreaAddress(), 0u);
    EXPECT_EQ(areas(), 0u);
}

TEST_F(KbioPowerOn, AnItemTheTableLacksLeavesItsVariableUntouched) {
    setItems(2, 0x45, 0x15);
    command("power-on remove 0x78");
    int32_t mode = -1, first = -1, second = -1;
    ASSERT_EQ(KBIO_GetRtcPowerOnTime(&mode, &first, &second), 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 15);
    // The write form writes back what is there.
    const int32_t newMode = 3, newFirst = 7, newSecond = 30;
    ASSERT_EQ(KBIO_SetRtcPowerOnTime(&newMode, &newFirst, &newSecond), 1);
    // Item 0x78 is not added although mode 3 supplies a value for it. The other two are changed,
    // and the table still checks.
    EXPECT_EQ(items(), (std::vector<std::string>{"0x0077 0x0003", "0x0079 0x0030", "table valid"}));
}

TEST_F(KbioPowerOn, TheWriteFormChangesTheTimesOnlyForMode3) {
    struct Case {
        const char* name;
        int32_t mode, first, second;
        std::vector<std::string> items;
    };
    // Both cases start from mode 1 with 0x12 and 0x34, values that neither case passes in, so an
    // unwanted write of a time would show.
    const Case cases[] = {
        {"mode 2 changes only the mode item",
         2,
         7,
         30,
         {"0x0077 0x0002", "0x0078 0x0012", "0x0079 0x0034", "table valid"}},
        {"mode 3 writes 7 and 30 as 0x07 and 0x30",
         3,
         7,
         30,
         {"0x0077 0x0003", "0x0078 0x0007", "0x0079 0x0030", "table valid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setItems(1, 0x12, 0x34);
        takeLog();
        ASSERT_EQ(KBIO_SetRtcPowerOnTime(&c.mode, &c.first, &c.second), 1);
        EXPECT_EQ(items(), c.items);
        // The table written back: its checksum makes its first `length` bytes sum to 0.
        const auto log = takeLog();
        // A write sends the table twice, once for the read call and once changed. Each match
        // replaces the one before, so after the loop these hold the last table and the last call's
        // word 0.
        std::vector<uint8_t> written;
        uint32_t writeCall = 0;
        for (const auto& request : log) {
            if (request.code == IOCTL_KBIO_WRITE_NONPAGED) {
                written.assign(request.input.begin() + 8, request.input.end());
            }
            if (request.code == IOCTL_KBIO_BIOS32_CALL) {
                writeCall = le32(request.input, 4);
            }
        }
        // Bytes 10 and 11 hold the length, low byte first. This check must precede reading them,
        // and the next one bounds the loop that sums the table.
        ASSERT_GE(written.size(), 16u);
        const size_t length = written[10] | (written[11] << 8);
        ASSERT_LE(length, written.size());
        uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i) {
            // The sum wraps at 256, so only its low 8 bits have to come out as 0.
            sum = static_cast<uint8_t>(sum + written[i]);
        }
        EXPECT_EQ(sum, 0);
        // The low byte of word 0 tells the calls apart: 1 reads the table, 2 writes it.
        EXPECT_EQ(writeCall & 0xFF, 2u);
        EXPECT_EQ(sharedAreaAddress(), 0u);
        EXPECT_EQ(areas(), 0u);
    }
}

TEST_F(KbioPowerOn, AFirmwareFailureStillLeavesTheAreaReleased) {
    struct Case {
        const char* name;
        const char* fault;
        bool write;
    };
    // Status faults name the call they hit, 1 or 2, and last for one call. The corrupt cases
    // damage the table itself; a length of 5000 is more than the 4080 bytes of table space.
    const Case cases[] = {
        {"the read call fails", "firmware status 1 0x86 once", false},
        {"the read call fails on the way to a write", "firmware status 1 0x86 once", true},
        {"the write call fails", "firmware status 2 0x86 once", true},
        {"the table comes back without an end mark", "power-on corrupt end-mark", false},
        {"the table claims more than the table space", "power-on corrupt length 5000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Damage from an earlier case would otherwise carry over into this one.
        command("power-on reset");
        setItems(3, 0x07, 0x30);
        command(c.fault);
        // Taken after the fault, so a damaged table is compared with its damaged state.
        const auto before = items();
        int32_t mode = -1, first = -1, second = -1;
        const int32_t result = c.write ? KBIO_SetRtcPowerOnTime(&mode, &mode, &mode)
                                       : KBIO_GetRtcPowerOnTime(&mode, &first, &second);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(mode, -1);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(second, -1);
        EXPECT_EQ(items(), before);
        EXPECT_EQ(sharedAreaAddress(), 0u);
        EXPECT_EQ(areas(), 0u);
    }
}

// The flash read keeps its area allocated. The power-on call takes that area over instead of
// allocating, yet frees it at the end, so the flash code must cope with its area being gone.
TEST_F(KbioPowerOn, AnAreaLeftByAFlashReadIsUsedAndReleased) {
    std::vector<uint8_t> block(KBIO_FLASH_BLOCK_SIZE);
    ASSERT_EQ(KBIO_ReadBiosFlash(block.data(), KBIO_ERROR_LOG_FLASH_BLOCK), 1);
    ASSERT_NE(sharedAreaAddress(), 0u);
    takeLog();
    int32_t mode = -1, first = -1, second = -1;
    ASSERT_EQ(KBIO_GetRtcPowerOnTime(&mode, &first, &second), 1);
    const auto log = takeLog();
    EXPECT_EQ(countCode(log, IOCTL_KBIO_ALLOC_NONPAGED), 0u);
    EXPECT_EQ(countCode(log, IOCTL_KBIO_FREE_NONPAGED), 1u);
    EXPECT_EQ(sharedAreaAddress(), 0u);
    // The next flash operation makes a new area of 65536 bytes.
    ASSERT_EQ(KBIO_ReadBiosFlash(block.data(), KBIO_ERROR_LOG_FLASH_BLOCK), 1);
    const auto again = takeLog();
    ASSERT_EQ(countCode(again, IOCTL_KBIO_ALLOC_NONPAGED), 1u);
    for (const auto& request : again) {
        if (request.code == IOCTL_KBIO_ALLOC_NONPAGED) {
            // A leftover 4096-byte area from the power-on call would be too small for a flash
            // block transfer of this size.
            EXPECT_EQ(le32(request.input, 0), 65536u);
        }
    }
}

TEST_F(KbioPowerOn, WithoutTheDriverNothingIsSent) {
    command("driver absent");
    int32_t mode = -1;
    EXPECT_EQ(KBIO_GetRtcPowerOnTime(&mode, &mode, &mode), 0);
    EXPECT_EQ(KBIO_SetRtcPowerOnTime(&mode, &mode, &mode), 0);
    EXPECT_EQ(KBIO_GetRtcPowerOnTime(nullptr, &mode, &mode), 0);
    EXPECT_EQ(mode, -1);
    command("driver present");
    // Read once the driver is back, the log shows that none of the three calls reached it.
    EXPECT_TRUE(takeLog().empty());
}

// Runs its own simulator instead of the fixture's, because the board has to be stopped and started
// again on the same state file.
TEST(KbioPowerOnState, TheSettingIsKeptAcrossARestart) {
    BoardsimProcess sim;
    const std::string state = sim.root() + "/board.state";
    ASSERT_TRUE(sim.start({"--state", state}));
    // Mode 3 is needed here, as the other mode tested leaves the stored times alone.
    const int32_t mode = 3, first = 6, second = 45;
    ASSERT_EQ(KBIO_SetRtcPowerOnTime(&mode, &first, &second), 1);
    ASSERT_TRUE(sim.stop());
    ASSERT_TRUE(sim.start({"--state", state}));
    int32_t readMode = -1, readFirst = -1, readSecond = -1;
    // The first request after the restart may meet the old connection; the next opens anew.
    if (KBIO_GetRtcPowerOnTime(&readMode, &readFirst, &readSecond) != 1) {
        ASSERT_EQ(KBIO_GetRtcPowerOnTime(&readMode, &readFirst, &readSecond), 1);
    }
    EXPECT_EQ(readMode, 3);
    EXPECT_EQ(readFirst, 6);
    EXPECT_EQ(readSecond, 45);
}

}  // namespace
