// The memory, firmware, flash and parameter exports of libkbio against a real simulator: the
// exact requests they send, what they hand back, the firmware's refusals, the driver-absent
// results, the shared transfer area across processes and the firmware lock under contention.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hex_text.h"
#include "kbio_api.h"
#include "simulated_board_fixture.h"
#include "start_program.h"
#include "stop_child_process.h"

namespace {

using sentrim::testing::hexText;

using namespace std::chrono_literals;

// The entry point that the lookup of "SAR$" returns, then the four firmware function codes. In a
// firmware call's 36 input bytes the entry is the first word and the function code the second,
// followed by the area's address, the length and, for flash, the block.
constexpr uint32_t kSarEntry = 0xFE000;
constexpr uint32_t kReadParameters = 0x11800100;
constexpr uint32_t kWriteParameters = 0x11800101;
constexpr uint32_t kReadFlash = 0x11800201;
constexpr uint32_t kWriteFlash = 0x11800301;

// 32-bit words as they travel: little-endian, one after another.
std::string words(std::initializer_list<uint32_t> values) {
    std::string text;
    for (const uint32_t value : values) {
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i) {
            // Shifting takes the low byte first whatever the host's byte order, so 0xFE000 becomes
            // "00e00f00".
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        text += hexText(bytes, 4);
    }
    return text;
}

uint32_t wordAt(const BiosParameterRecord& record, size_t offset) {
    uint32_t value = 0;
    // Starts at the highest byte, so the byte at offset ends up in the low bits: 78 56 34 12 gives
    // 0x12345678. The caller must keep offset + 3 inside the record.
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | record.bytes[offset + static_cast<size_t>(i)];
    }
    return value;
}

// The inverse of wordAt, with the same bound on offset. It leaves the checksum as it is;
// KBIO_SetBiosParameter brings that up to date.
void setWord(BiosParameterRecord& record, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        record.bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// What a request should look like in the log: its code, the full input length and the hex of
// the input's first (logged) bytes.
struct Expected {
    uint32_t code;
    uint32_t inputLength;
    std::string inputStart;
};

void expectRequests(const std::vector<sentrim::board::LoggedRequest>& log,
                    const std::vector<Expected>& expected) {
    // Guards the indexing below. A fatal failure here leaves only this helper, so the calling test
    // carries on with its next step.
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_EQ(log[i].code, expected[i].code);
        EXPECT_EQ(log[i].inputLength, expected[i].inputLength);
        // Compares a prefix only, because a large request is expected by its first 256 bytes: 8
        // bytes of handle and offset plus 248 of data. The length check above covers the rest of
        // its size.
        EXPECT_EQ(hexText(log[i].input).substr(0, expected[i].inputStart.size()),
                  expected[i].inputStart);
    }
}

// Runs the helper program with these arguments in the test's root; its process id.
pid_t startHelper(const std::vector<std::string>& arguments) {
    // This local vector hides the words() function above; the program's path goes first and its
    // arguments after it.
    std::vector<std::string> words = {KBIO_FIRMWARE_HELPER_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return sentrim::testing::startProgram(std::move(words));
}

// The helper's exit code, or -1 when it did not end normally in time.
int joinHelper(pid_t pid) {
    const std::optional<int> status = sentrim::testing::waitForChildExit(pid, 60s);
    // A helper that timed out or was killed by a signal gives -1, which cannot pass for the 0 the
    // tests expect.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

class KbioFirmware : public sentrim::testing::SimulatedBoard {
  protected:
    // The driver's areas, one "handle=H address=A size=N" line each.
    std::vector<std::string> areas() {
        // Asks the simulator over its control channel instead of through libkbio, so a test can
        // look at the areas between an operation and takeLog() without adding a request to the
        // log.
        auto lines = control_->command("firmware areas");
        EXPECT_TRUE(lines.has_value()) << control_->error();
        // A failed command has already been recorded as a test failure; the empty list only lets
        // the caller go on without reading a missing value.
        return lines.value_or(std::vector<std::string>{});
    }

    // The one area the board holds: its address and handle.
    std::pair<uint32_t, uint32_t> transferArea() {
        const auto lines = areas();
        EXPECT_EQ(lines.size(), 1u);
        unsigned handle = 0;
        unsigned address = 0;
        unsigned size = 0;
        // EXPECT_EQ above does not stop the test, so an empty list has to be kept from the
        // indexing; address and handle then come back as 0.
        if (!lines.empty()) {
            EXPECT_EQ(std::sscanf(lines[0].c_str(), "handle=%x address=%x size=%x", &handle,
                                  &address, &size),
                      3);
            EXPECT_EQ(size, 65536u);
        }
        // Address first, handle second, the reverse of their order in the text line.
        return {address, handle};
    }

    // Goes through the library, so it sends requests and creates the transfer area if there is
    // none. Tests that check exact requests therefore call takeLog() after it. On failure it
    // records the error and returns what the zeroed record then holds.
    BiosParameterRecord readRecord() {
        BiosParameterRecord record{};
        EXPECT_EQ(KBIO_GetBiosParameter(&record), 1);
        return record;
    }

    // Reads one whole block through the library, with the same effect on the log and the transfer
    // area as readRecord().
    std::vector<uint8_t> readFlash(uint32_t block) {
        std::vector<uint8_t> contents(KBIO_FLASH_BLOCK_SIZE);
        EXPECT_EQ(KBIO_ReadBiosFlash(contents.data(), block), 1);
        return contents;
    }
};

// The first firmware operation makes the shared transfer area; every later one uses it, so each
// sends its own requests only, in the documented order with the documented words.
TEST_F(KbioFirmware, FlashAndParameterOperationsSendTheirRequestsExactly) {
    std::vector<uint8_t> flash(KBIO_FLASH_BLOCK_SIZE);
    // Drops whatever the log already holds, so that the next takeLog() returns the requests of the
    // first operation alone.
    takeLog();
    ASSERT_EQ(KBIO_ReadBiosFlash(flash.data(), 3), 1);
    // Can be asked only now: the area comes into being during the read above, and the expected
    // words need its address and handle.
    const auto [address, handle] = transferArea();
    // The bytes 53 41 52 24 as they travel, which are the characters "SAR$".
    const std::string find = words({0x24524153});
    // The creation sits between the lookup and the call because the call's third word is the
    // area's physical address. The area is read last, once the firmware has filled it.
    expectRequests(takeLog(), {{IOCTL_KBIO_BIOS32_FIND_SERVICE, 4, find},
                               {IOCTL_KBIO_ALLOC_NONPAGED, 4, words({65536})},
                               {IOCTL_KBIO_BIOS32_CALL, 36,
                                words({kSarEntry, kReadFlash, address, 65536, 3, 0, 0, 0, 0})},
                               {IOCTL_KBIO_READ_NONPAGED, 4, words({handle})}});

    for (size_t i = 0; i < flash.size(); ++i) {
        // The pattern runs through all 256 byte values before it repeats, wrapping at i = 86,
        // where 258 is stored as 2. Data shifted by less than 256 bytes would therefore not match.
        flash[i] = static_cast<uint8_t>(i * 3);
    }
    // The record must be filled before the table is built, since the expected hex is computed
    // there and then. The write stores a checksum in it, so the expected bytes match only because
    // the record as read already carries the right one.
    BiosParameterRecord record = readRecord();
    takeLog();
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        std::vector<Expected> requests;
    };
    // A write puts its data into the area before the firmware call; a read fetches it from the
    // area afterwards. The lengths differ too: 65536 for a flash block, 1976 for a record, whose
    // block word is 0. The flash write comes before the flash read of the same block, so the
    // shared buffer keeps its pattern.
    const Case cases[] = {
        {"flash write",
         [&] { return KBIO_WriteBiosFlash(flash.data(), 5); },
         {{IOCTL_KBIO_BIOS32_FIND_SERVICE, 4, find},
          {IOCTL_KBIO_WRITE_NONPAGED, 8 + 65536, words({handle, 0}) + hexText(flash.data(), 248)},
          {IOCTL_KBIO_BIOS32_CALL, 36,
           words({kSarEntry, kWriteFlash, address, 65536, 5, 0, 0, 0, 0})}}},
        {"flash read",
         [&] { return KBIO_ReadBiosFlash(flash.data(), 5); },
         {{IOCTL_KBIO_BIOS32_FIND_SERVICE, 4, find},
          {IOCTL_KBIO_BIOS32_CALL, 36,
           words({kSarEntry, kReadFlash, address, 65536, 5, 0, 0, 0, 0})},
          {IOCTL_KBIO_READ_NONPAGED, 4, words({handle})}}},
        {"parameter read",
         [&] { return KBIO_GetBiosParameter(&record); },
         {{IOCTL_KBIO_BIOS32_FIND_SERVICE, 4, find},
          {IOCTL_KBIO_BIOS32_CALL, 36,
           words({kSarEntry, kReadParameters, address, 1976, 0, 0, 0, 0, 0})},
          {IOCTL_KBIO_READ_NONPAGED, 4, words({handle})}}},
        {"parameter write",
         [&] { return KBIO_SetBiosParameter(&record); },
         {{IOCTL_KBIO_BIOS32_FIND_SERVICE, 4, find},
          {IOCTL_KBIO_WRITE_NONPAGED, 8 + 1976, words({handle, 0}) + hexText(record.bytes, 248)},
          {IOCTL_KBIO_BIOS32_CALL, 36,
           words({kSarEntry, kWriteParameters, address, 1976, 0, 0, 0, 0, 0})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 1);
        expectRequests(takeLog(), c.requests);
    }
    EXPECT_EQ(readFlash(5), flash);
    // Five operations and the extra reads have gone through the same single area.
    EXPECT_EQ(areas().size(), 1u);
}

// The checksum the write stores in the caller's record: the exclusive-or of the words from
// offset 24 on, plus 1; the header words do not count. The firmware takes each record.
TEST_F(KbioFirmware, SetStoresTheChecksumAndTheFirmwareTakesTheRecord) {
    struct Case {
        const char* name;
        std::function<void(BiosParameterRecord&)> fill;
        uint32_t checksum;
    };
    // Worked values: all zero words give 0 and then 1; a single 0x12345678 at offset 1000 gives
    // 0x12345679; changes at offsets 0, 12 and 20 lie below 24, so the result stays 1.
    const Case cases[] = {
        {"all zero from offset 24", [](BiosParameterRecord&) {}, 1},
        {"one word 0x12345678", [](BiosParameterRecord& r) { setWord(r, 1000, 0x12345678); },
         0x12345679},
        {"header words changed",
         [](BiosParameterRecord& r) {
             setWord(r, 0, 0xFFFFFFFF);
             setWord(r, 12, 7);
             setWord(r, 20, 9);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BiosParameterRecord record{};
        // A stale checksum is planted first, so the test passes only if the write replaces it and
        // keeps the old value out of the sum.
        setWord(record, KBIO_BPR_CHECKSUM, 0xDEADBEEF);
        c.fill(record);
        ASSERT_EQ(KBIO_SetBiosParameter(&record), 1);
        EXPECT_EQ(wordAt(record, KBIO_BPR_CHECKSUM), c.checksum);
        // Reads back what the firmware now holds and compares all of it, so the stored checksum
        // has to be the same one the caller's record received.
        const BiosParameterRecord stored = readRecord();
        EXPECT_EQ(std::memcmp(stored.bytes, record.bytes, sizeof record.bytes), 0);
    }
}

// A firmware status of 1 makes the operation fail after its call: a read reads nothing into
// the caller's buffer, a write leaves the firmware's record as it was.
TEST_F(KbioFirmware, FirmwareStatusOneFailsTheOperationAndLeavesTheBufferUntouched) {
    const BiosParameterRecord before = readRecord();
    struct Case {
        const char* name;
        uint32_t function;
        std::function<int32_t()> call;
        std::function<bool()> untouched;
    };
    BiosParameterRecord record;
    // Both buffers get a fill value that the untouched checks look for afterwards; one copied byte
    // of another value would show.
    std::memset(record.bytes, 0xAB, sizeof record.bytes);
    std::vector<uint8_t> flash(KBIO_FLASH_BLOCK_SIZE, 0xCD);
    BiosParameterRecord changed = before;
    // The fresh board holds 60 here, so reading 60 after the refused write proves that 99 did not
    // get in. The other fields come from a valid record.
    setWord(changed, KBIO_BPR_WATCHDOG_TIME, 99);
    const Case cases[] = {
        {"parameter read", kReadParameters, [&] { return KBIO_GetBiosParameter(&record); },
         [&] {
             return std::all_of(std::begin(record.bytes), std::end(record.bytes),
                                [](uint8_t b) { return b == 0xAB; });
         }},
        {"flash read", kReadFlash, [&] { return KBIO_ReadBiosFlash(flash.data(), 11); },
         [&] {
             return std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xCD; });
         }},
        {"parameter write", kWriteParameters, [&] { return KBIO_SetBiosParameter(&changed); },
         [&] { return wordAt(readRecord(), KBIO_BPR_WATCHDOG_TIME) == 60; }},
        {"flash write", kWriteFlash, [&] { return KBIO_WriteBiosFlash(flash.data(), 5); },
         [&] {
             // Block 5 is still erased on this board, all 0xFF, while the refused write offered
             // 0xCD.
             const auto block = readFlash(5);
             return std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xFF; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[64];
        // Gives a line such as "firmware status 0x11800100 1 once". Being used up by the next call
        // of that function, it does not disturb the reads that the untouched checks make
        // afterwards.
        std::snprintf(line, sizeof line, "firmware status 0x%08X 1 once", c.function);
        command(line);
        takeLog();
        EXPECT_EQ(c.call(), 0);
        // No read of the area means that the status is checked before any data is fetched. This
        // has to come before untouched(), which may send area reads of its own.
        EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_READ_NONPAGED), 0u);
        EXPECT_TRUE(c.untouched());
    }
    // Block 15 is the boot block: the firmware refuses every write to it.
    EXPECT_EQ(KBIO_WriteBiosFlash(flash.data(), 15), 0);
}

// Init erases the error log, then clears the record's three status words; a refused step stops
// it where the documented failure leaves the board.
TEST_F(KbioFirmware, InitErasesTheLogAndClearsTheStatusWordsOrStopsAtTheFailedStep) {
    BiosParameterRecord withStatus = readRecord();
    // Three different non-zero values, so that each word shows by itself whether it was cleared.
    setWord(withStatus, KBIO_BPR_STATUS_WORD_1, 1);
    setWord(withStatus, KBIO_BPR_STATUS_WORD_2, 2);
    setWord(withStatus, KBIO_BPR_STATUS_WORD_3, 3);
    const std::vector<uint8_t> freshLog = readFlash(KBIO_ERROR_LOG_FLASH_BLOCK);
    // If the log were already blank, an erased block and an untouched one would look alike and
    // logErased would prove nothing.
    ASSERT_NE(freshLog[0], 0xFF) << "the fresh board's log has entries";
    const std::vector<uint8_t> erased(KBIO_FLASH_BLOCK_SIZE, 0xFF);

    struct Case {
        const char* name;
        const char* refusedFunction;  // null: nothing refused
        int32_t result;
        bool logErased;
        bool statusCleared;
        size_t parameterWrites;  // firmware calls that take a record
    };
    // Each row lets Init get one step further. The erase is a flash write, so refusing 0x11800301
    // leaves everything as it was; refusing the read leaves the log erased and no record sent;
    // refusing the write back still counts one record sent, though the status words stay.
    const Case cases[] = {
        {"the erase is refused", "0x11800301", 0, false, false, 0},
        {"the read after the erase fails", "0x11800100", 0, true, false, 0},
        {"the write back is refused", "0x11800101", 0, true, false, 1},
        {"every step done", nullptr, 1, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the record and the log for each row, because an earlier row may have erased or
        // cleared them.
        ASSERT_EQ(KBIO_SetBiosParameter(&withStatus), 1);
        ASSERT_EQ(KBIO_WriteBiosFlash(freshLog.data(), KBIO_ERROR_LOG_FLASH_BLOCK), 1);
        // Armed only after the set-up, which uses the same write functions: a refusal for one call
        // would otherwise be spent on the set-up and Init would run unhindered.
        if (c.refusedFunction != nullptr) {
            command(std::string("firmware status ") + c.refusedFunction + " 1 once");
        }
        takeLog();
        EXPECT_EQ(KBIO_InitBiosParameter(), c.result);
        const auto log = takeLog();
        const size_t writes =
            static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const auto& entry) {
                // Hex characters 8 to 15 are input bytes 4 to 7, the function code after the
                // entry: "01018011" for a parameter write. The size check skips inputs too short
                // to hold it.
                return entry.code == IOCTL_KBIO_BIOS32_CALL && entry.input.size() >= 8 &&
                       hexText(entry.input).substr(8, 8) == words({kWriteParameters});
            }));
        EXPECT_EQ(writes, c.parameterWrites);

        const BiosParameterRecord after = readRecord();
        // Comparing the two truth values checks both directions: a log that should have survived
        // must differ from the erased block.
        EXPECT_EQ(readFlash(KBIO_ERROR_LOG_FLASH_BLOCK) == erased, c.logErased);
        for (const size_t offset :
             {KBIO_BPR_STATUS_WORD_1, KBIO_BPR_STATUS_WORD_2, KBIO_BPR_STATUS_WORD_3}) {
            EXPECT_EQ(wordAt(after, offset) == 0, c.statusCleared) << offset;
        }
        // The comparison starts at the system information because the status words, which the last
        // row clears, lie before it.
        EXPECT_EQ(
            std::memcmp(after.bytes + KBIO_BPR_SYSTEM_INFO, withStatus.bytes + KBIO_BPR_SYSTEM_INFO,
                        sizeof after.bytes - KBIO_BPR_SYSTEM_INFO),
            0)
            << "the rest of the record stays";
    }
}

// Operation 0 creates an area from data, 1 creates a zero-filled one, 2 reads by handle, 4 writes
// and 8 reads at a physical address inside the area. The other numbers tried here report success
// and do nothing.
TEST_F(KbioFirmware, AreaOperationsSendTheirRequestsAndOthersSendNothing) {
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t address = 0;
    uint32_t handle = 0;
    takeLog();
    ASSERT_EQ(KBIO_AccessNonPageArea(&address, &handle, 0, data, sizeof data), 1);
    ASSERT_NE(address, 0u);
    ASSERT_NE(handle, 0u);
    expectRequests(takeLog(), {{IOCTL_KBIO_ALLOC_NONPAGED_INIT, 8, hexText(data, 8)}});

    for (const uint32_t operation : {3u, 5u, 6u, 7u, 9u, 16u}) {
        SCOPED_TRACE(operation);
        // Marker values that a do-nothing operation must leave in place.
        uint32_t a = 0x1111;
        uint32_t h = 0x2222;
        EXPECT_EQ(KBIO_AccessNonPageArea(&a, &h, operation, data, sizeof data), 1);
        EXPECT_EQ(a, 0x1111u);
        EXPECT_EQ(h, 0x2222u);
    }
    EXPECT_TRUE(takeLog().empty());

    uint8_t read[8] = {};
    ASSERT_EQ(KBIO_AccessNonPageArea(&address, &handle, 2, read, sizeof read), 1);
    EXPECT_EQ(hexText(read, 8), hexText(data, 8));
    expectRequests(takeLog(), {{IOCTL_KBIO_READ_NONPAGED, 4, words({handle})}});

    const uint8_t tail[2] = {0xEE, 0xFF};
    // The place is a physical address, not an offset, and it is kept apart from address so that
    // the area's start is not lost. Writing at +6 replaces 07 08, so reading four bytes from +4
    // gives 05 06 ee ff.
    uint32_t place = address + 6;
    ASSERT_EQ(KBIO_AccessNonPageArea(&place, &handle, 4, const_cast<uint8_t*>(tail), 2), 1);
    uint8_t fromFour[4] = {};
    place = address + 4;
    ASSERT_EQ(KBIO_AccessNonPageArea(&place, &handle, 8, fromFour, 4), 1);
    EXPECT_EQ(hexText(fromFour, 4), "0506eeff");
    expectRequests(takeLog(),
                   {{IOCTL_KBIO_WRITE_NONPAGED, 10, words({handle, address + 6}) + "eeff"},
                    {IOCTL_KBIO_READ_NONPAGED_EX, 8, words({handle, address + 4})}});

    // A zero-filled area of a given size, then both released.
    uint32_t second = 0;
    uint32_t secondHandle = 0;
    ASSERT_EQ(KBIO_AccessNonPageArea(&second, &secondHandle, 1, nullptr, 4096), 1);
    EXPECT_EQ(areas().size(), 2u);
    EXPECT_EQ(KBIO_FreeNonPageArea(handle), 1);
    EXPECT_EQ(KBIO_FreeNonPageArea(secondHandle), 1);
    // The second release is still sent, as the fourth request below shows; the refusal comes from
    // the driver and not from a check in the library.
    EXPECT_EQ(KBIO_FreeNonPageArea(secondHandle), 0) << "an area is released once";
    expectRequests(takeLog(), {{IOCTL_KBIO_ALLOC_NONPAGED, 4, words({4096})},
                               {IOCTL_KBIO_FREE_NONPAGED, 4, words({handle})},
                               {IOCTL_KBIO_FREE_NONPAGED, 4, words({secondHandle})},
                               {IOCTL_KBIO_FREE_NONPAGED, 4, words({secondHandle})}});
    EXPECT_TRUE(areas().empty());

    // A refused creation stores nothing.
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_ALLOC_NONPAGED, "once"));
    uint32_t untouched[2] = {7, 8};
    EXPECT_EQ(KBIO_AccessNonPageArea(&untouched[0], &untouched[1], 1, nullptr, 64), 0);
    EXPECT_EQ(untouched[0], 7u);
    EXPECT_EQ(untouched[1], 8u);
}

// A null pointer is refused only by the operations that use it: operation 2 names the area by
// its handle alone, so a null physical-address pointer does not keep it from reading.
TEST_F(KbioFirmware, AreaOperationsRefuseOnlyTheNullPointersTheyUse) {
    uint8_t data[4] = {9, 8, 7, 6};
    uint32_t address = 0;
    uint32_t handle = 0;
    ASSERT_EQ(KBIO_AccessNonPageArea(&address, &handle, 0, data, sizeof data), 1);
    struct Case {
        const char* name;
        bool nullAddress;
        bool nullHandle;
        uint32_t operation;
        int32_t result;
        uint32_t sent;  // the request the call sends; 0 for none
    };
    // Creating stores both results and operations 4 and 8 read the address, so they need what they
    // are given here. Operation 3 uses neither pointer and succeeds with both null.
    const Case cases[] = {
        {"read, no address", true, false, 2, 1, IOCTL_KBIO_READ_NONPAGED},
        {"read, no handle", false, true, 2, 0, 0},
        {"create with data, no address", true, false, 0, 0, 0},
        {"create, no handle", false, true, 1, 0, 0},
        {"write, no address", true, false, 4, 0, 0},
        {"read from, no address", true, false, 8, 0, 0},
        {"read from, no handle", false, true, 8, 0, 0},
        {"operation 3, neither", true, true, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row works on copies, so nothing a call stores can spoil the real address and handle
        // for later rows.
        uint32_t addressWord = address;
        uint32_t handleWord = handle;
        uint8_t buffer[4] = {};
        takeLog();
        EXPECT_EQ(KBIO_AccessNonPageArea(c.nullAddress ? nullptr : &addressWord,
                                         c.nullHandle ? nullptr : &handleWord, c.operation, buffer,
                                         sizeof buffer),
                  c.result);
        const auto log = takeLog();
        EXPECT_EQ(log.size(), c.sent == 0 ? 0u : 1u);
        // The one row that sends a request is a successful read, so its buffer must hold the
        // area's bytes.
        if (c.sent != 0) {
            EXPECT_EQ(countCode(log, c.sent), 1u);
            EXPECT_EQ(hexText(buffer, 4), hexText(data, 4));
        }
    }
    EXPECT_EQ(KBIO_FreeNonPageArea(handle), 1);
}

TEST_F(KbioFirmware, PhysicalMemoryReadsTheFirmwareSegmentAndReturnsTheLength) {
    uint8_t header[16] = {};
    takeLog();
    // The operation is the third argument: 0 reads. The request carries the address alone, and the
    // result is the length asked for.
    EXPECT_EQ(KBIO_AccessPhysicalAddress(0xFD000, sizeof header, 0, header), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "_32_");
    // Added up modulo 256, as the 8-bit sum wraps.
    uint8_t sum = 0;
    for (const uint8_t b : header) {
        sum = static_cast<uint8_t>(sum + b);
    }
    EXPECT_EQ(sum, 0) << "the service directory's bytes sum to zero";
    expectRequests(takeLog(), {{IOCTL_KBIO_READ_PHYSICAL, 4, words({0xFD000})}});

    // A write carries its bytes after the address; the firmware segment refuses it, and the
    // result is the length all the same.
    uint8_t ones[4] = {0, 0, 0, 0};
    EXPECT_EQ(KBIO_AccessPhysicalAddress(0xFD000, 4, 1, ones), 4);
    expectRequests(takeLog(), {{IOCTL_KBIO_WRITE_PHYSICAL, 8, words({0xFD000}) + "00000000"}});
    EXPECT_EQ(KBIO_AccessPhysicalAddress(0xFD000, 4, 0, ones), 4);
    EXPECT_EQ(hexText(ones, 4), hexText(header, 4));

    // A write into a driver's area lands there.
    uint32_t address = 0;
    uint32_t handle = 0;
    ASSERT_EQ(KBIO_AccessNonPageArea(&address, &handle, 1, nullptr, 16), 1);
    uint8_t bytes[3] = {0x10, 0x20, 0x30};
    // Operation 2 writes as well as 1. Starting one byte in, it leaves the area's first byte at
    // zero, hence "00102030".
    EXPECT_EQ(KBIO_AccessPhysicalAddress(address + 1, 3, 2, bytes), 3);
    uint8_t area[4] = {};
    ASSERT_EQ(KBIO_AccessNonPageArea(&address, &handle, 2, area, 4), 1);
    EXPECT_EQ(hexText(area, 4), "00102030");
}

TEST_F(KbioFirmware, Bios32LookupSendsFourBytesAndTheCallReturnsTheRegisters) {
    uint32_t entry = 0;
    takeLog();
    // Only the first four characters travel; the rest of the name has no effect on the lookup.
    ASSERT_EQ(KBIO_BIOS32InstallationCheck("SAR$ and more", &entry), 1);
    EXPECT_EQ(entry, kSarEntry);
    expectRequests(takeLog(), {{IOCTL_KBIO_BIOS32_FIND_SERVICE, 4, "53415224"}});

    // A marker: a lookup that finds nothing must leave the caller's entry alone.
    uint32_t absent = 0x77;
    EXPECT_EQ(KBIO_BIOS32InstallationCheck("NONE", &absent), 0);
    EXPECT_EQ(absent, 0x77u);
    EXPECT_EQ(KBIO_BIOS32InstallationCheck("SA", &absent), 0);
    EXPECT_EQ(absent, 0x77u);
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(hexText(log[1].input), "53410000") << "a short name is padded, never read past";

    // The request succeeds whatever the firmware answers: its status is word 7.
    Bios32Registers registers = {{0x11809999, 0, 0, 0, 0, 0, 0, 0}};
    takeLog();
    // The result 1 says only that the request went through. The firmware rejects this function
    // with 0x81, so a caller has to look at the status word as well.
    ASSERT_EQ(KBIO_BIOS32FunctionCall(&registers, kSarEntry), 1);
    EXPECT_EQ(registers.word[0], 0x11809999u);
    EXPECT_EQ(registers.word[KBIO_BIOS32_STATUS_WORD], 0x81u);
    expectRequests(takeLog(), {{IOCTL_KBIO_BIOS32_CALL, 36,
                                words({kSarEntry, 0x11809999, 0, 0, 0, 0, 0, 0, 0})}});

    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_BIOS32_CALL, "once"));
    // When the driver itself refuses, the result is 0 and the registers are not written back, so
    // this marker stays.
    registers.word[KBIO_BIOS32_STATUS_WORD] = 5;
    EXPECT_EQ(KBIO_BIOS32FunctionCall(&registers, kSarEntry), 0);
    EXPECT_EQ(registers.word[KBIO_BIOS32_STATUS_WORD], 5u);
}

TEST_F(KbioFirmware, DriverAbsentGivesEachExportsValueAndSendsNothing) {
    ASSERT_TRUE(control_->setDriverPresent(false));
    takeLog();
    uint32_t address = 1;
    uint32_t handle = 2;
    uint8_t buffer[16] = {};
    std::vector<uint8_t> flash(KBIO_FLASH_BLOCK_SIZE, 0x42);
    BiosParameterRecord record{};
    Bios32Registers registers{};
    uint32_t entry = 0;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
    };
    // Releasing an area is the exception: it gives 2 here, against 1 for released and 0 for
    // refused. Operation 3 gives 0 although it succeeds with the driver present, so the driver is
    // looked for before the operation is considered.
    const Case cases[] = {
        {"physical read", [&] { return KBIO_AccessPhysicalAddress(0xF0000, 16, 0, buffer); }, 0},
        {"physical write", [&] { return KBIO_AccessPhysicalAddress(0x1000, 16, 1, buffer); }, 0},
        {"area create", [&] { return KBIO_AccessNonPageArea(&address, &handle, 1, buffer, 16); },
         0},
        {"area operation 3",
         [&] { return KBIO_AccessNonPageArea(&address, &handle, 3, buffer, 16); }, 0},
        {"area free", [&] { return KBIO_FreeNonPageArea(handle); }, 2},
        {"service lookup", [&] { return KBIO_BIOS32InstallationCheck("SAR$", &entry); }, 0},
        {"firmware call", [&] { return KBIO_BIOS32FunctionCall(&registers, kSarEntry); }, 0},
        {"flash read", [&] { return KBIO_ReadBiosFlash(flash.data(), 3); }, 0},
        {"flash write", [&] { return KBIO_WriteBiosFlash(flash.data(), 3); }, 0},
        {"parameter read", [&] { return KBIO_GetBiosParameter(&record); }, 0},
        {"parameter write", [&] { return KBIO_SetBiosParameter(&record); }, 0},
        {"parameter init", [] { return KBIO_InitBiosParameter(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result);
    }
    EXPECT_EQ(address, 1u);
    EXPECT_EQ(handle, 2u);
    // The record is all zero, for which a write would store a checksum of 1; the 0 shows that the
    // call gave up before that.
    EXPECT_EQ(wordAt(record, KBIO_BPR_CHECKSUM), 0u) << "a write that cannot start stores nothing";
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0x42; }));
    EXPECT_TRUE(takeLog().empty());
}

// One transfer area serves every process: another process's operation makes no area of its own,
// and a process that unloads the library releases the area, so the next operation makes anew.
TEST_F(KbioFirmware, OtherProcessesShareTheAreaAndAnUnloadReleasesIt) {
    readRecord();
    ASSERT_EQ(areas().size(), 1u);
    takeLog();
    // The helper must have ended before the log is taken, because the release comes with its
    // unload.
    ASSERT_EQ(joinHelper(startHelper({"get"})), 0);
    const auto childLog = takeLog();
    EXPECT_EQ(countCode(childLog, IOCTL_KBIO_ALLOC_NONPAGED), 0u);
    EXPECT_EQ(countCode(childLog, IOCTL_KBIO_FREE_NONPAGED), 1u) << "released at its unload";
    EXPECT_TRUE(areas().empty());

    // This process made the first area and still runs, yet that area is gone. Its next operation
    // has to notice this and create another instead of using the old handle.
    readRecord();
    EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_ALLOC_NONPAGED), 1u);
    EXPECT_EQ(areas().size(), 1u);
}

// Two processes write the record over and over while a third reads it. Every record read holds
// its checksum and is one that was written (or the first); with the firmware refusing every
// write, only the first record can ever be read, whatever the writers put into the shared area.
TEST_F(KbioFirmware, ConcurrentWritersAndAReaderNeverSeeEachOthersData) {
    constexpr int kWrites = 150;
    constexpr int kReads = 300;
    const std::string initialPath = sim_.root() + "/initial-record.bin";
    struct Case {
        const char* name;
        bool writesRefused;
    };
    for (const Case c : {Case{"writes taken", false}, Case{"writes refused", true}}) {
        SCOPED_TRACE(c.name);
        // Set anew for each row: "always" refuses every parameter write until it is changed, and
        // "off" lets them through. Parameter reads are not affected.
        command(std::string("firmware status 0x11800101 ") +
                (c.writesRefused ? "0x86 always" : "off"));
        {
            // Read again for each row, since the first row leaves a writer's record behind. The
            // enclosing block closes the file, and so flushes it, before a helper opens it.
            const BiosParameterRecord initial = readRecord();
            std::ofstream file(initialPath, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(initial.bytes), sizeof initial.bytes);
            ASSERT_TRUE(file.good());
        }
        const std::string writes = std::to_string(kWrites);
        // The result the writers should get from each write: 0 when the firmware refuses, 1 when
        // it takes the record.
        const std::string expected = c.writesRefused ? "0" : "1";
        const pid_t writers[] = {startHelper({"write", "1", writes, expected}),
                                 startHelper({"write", "2", writes, expected})};
        const pid_t reader = startHelper(
            {"read", std::to_string(kReads), initialPath, c.writesRefused ? "0" : "2", writes});
        EXPECT_EQ(joinHelper(reader), 0);
        for (const pid_t writer : writers) {
            EXPECT_EQ(joinHelper(writer), 0);
        }
        // One more read after both writers have ended, so the record finally left in the firmware
        // is checked too, without contention.
        EXPECT_EQ(joinHelper(
                      startHelper({"read", "1", initialPath, c.writesRefused ? "0" : "2", writes})),
                  0);
    }
}

// Threads of one process take turns as processes do: with the firmware refusing every write,
// whatever the writing threads put into the shared area, a reading thread only ever reads the
// record the firmware holds.
TEST_F(KbioFirmware, ThreadsOfOneProcessNeverSeeEachOthersData) {
    constexpr int kRounds = 150;
    const BiosParameterRecord initial = readRecord();
    command("firmware status 0x11800101 0x86 always");
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (uint8_t writer = 1; writer <= 2; ++writer) {
        // The writer's number is captured by value because the loop changes it while the thread
        // runs; the rest is shared by reference and must outlive the threads.
        threads.emplace_back([&, writer] {
            for (int i = 0; i < kRounds; ++i) {
                BiosParameterRecord record = initial;
                // Fills 144 bytes with the writer's number, so a record leaking through the shared
                // area would differ from the initial one.
                std::memset(record.bytes + KBIO_BPR_BOARD_PARAMETER_4 + 4, writer, 144);
                // Every write is refused, so any result but 0 counts as unexpected.
                if (KBIO_SetBiosParameter(&record) != 0) {
                    ++unexpected;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            BiosParameterRecord record;
            // The comparison runs only after a successful read; before that the record is
            // uninitialised.
            if (KBIO_GetBiosParameter(&record) != 1 ||
                std::memcmp(record.bytes, initial.bytes, sizeof record.bytes) != 0) {
                ++unexpected;
            }
        }
    });
    // All threads are joined before the counter is checked and before the locals they refer to go
    // away.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
