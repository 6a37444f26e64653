// The firmware operations on a fake driver: the parameter record's checksum, answers too short
// to hold what an operation reads (a failure that stores nothing), and the firmware lock's
// sessions within and across threads.
#include "firmware_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kbio_api.h"
#include "parameter_store.h"
#include "process_state.h"
#include "sentrim/platform/byte_order.h"
#include "temporary_root.h"

namespace {

using namespace sentrim::kbio;
using sentrim::platform::loadLe32;
using sentrim::platform::storeLe32;

// A driver that answers each request code with a fixed reply (its length and one byte repeated),
// and records the codes it received.
struct Reply {
    // With no length given, a reply is a success that carries no bytes.
    size_t bytes = 0;
    uint8_t fill = 0x5A;
};

class FakeFirmwareDriver : public DeviceOpener {
  public:
    std::map<uint32_t, Reply> replies;
    std::vector<uint32_t> received;

    std::shared_ptr<sentrim::kbio::Device> open(const std::string&) override {
        return std::make_shared<Device>(*this);
    }

  private:
    class Device : public SynchronousDevice {
      public:
        explicit Device(FakeFirmwareDriver& driver) : driver_(driver) {}
        DeviceResult control(uint32_t code, std::span<const uint8_t>, std::span<uint8_t> output,
                             int) override {
            // Logged in order of arrival, which lets tests compare the whole sequence of requests
            // an operation makes.
            driver_.received.push_back(code);
            const auto found = driver_.replies.find(code);
            // A code without an entry still succeeds, with zero bytes. Requests that return
            // nothing therefore need no entry.
            const Reply reply = found != driver_.replies.end() ? found->second : Reply{};
            // The scripted length can shorten an answer but never pass the buffer, and the length
            // reported is the number of bytes really stored.
            const size_t stored = std::min(output.size(), reply.bytes);
            std::fill_n(output.begin(), stored, reply.fill);
            return {true, static_cast<uint32_t>(stored), 0};
        }

      private:
        FakeFirmwareDriver& driver_;
    };
};

std::array<uint8_t, kParameterRecordSize> recordWithWord(size_t offset, uint32_t word) {
    // The record starts zeroed, so the one word stored is all that can change the checksum.
    std::array<uint8_t, kParameterRecordSize> record{};
    storeLe32(record.data() + offset, word);
    return record;
}

TEST(ParameterChecksum, IsTheExclusiveOrOfTheWordsFromOffset24PlusOne) {
    struct Case {
        const char* name;
        std::array<uint8_t, kParameterRecordSize> record;
        uint32_t checksum;
    };
    // Offsets 24 and 1972 are the first and last words that count. 0x0F0F0000 xor 0x00FF00FF is
    // 0x0FF000FF, and adding 1 gives 0x0FF00100.
    auto twoWords = recordWithWord(24, 0x0F0F0000);
    storeLe32(twoWords.data() + 1972, 0x00FF00FF);
    // These three words lie below offset 24, so the result must equal that of an all-zero record,
    // which is 1.
    auto header = recordWithWord(0, 0xFFFFFFFF);
    storeLe32(header.data() + 8, 0x12345678);
    storeLe32(header.data() + 20, 0xABCDEF01);
    const Case cases[] = {
        {"all zero", {}, 1},
        {"one word", recordWithWord(100, 0x12345678), 0x12345679},
        {"first and last word", twoWords, 0x0FF000FF + 1},
        {"the first 24 bytes do not count", header, 1},
        {"the sum wraps", recordWithWord(1972, 0xFFFFFFFF), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parameterChecksum(c.record), c.checksum);
    }
}

// A firmware operation on the fake driver, in a root of its own (the lock and the shared data
// live there), with every request answered in full unless a case shortens one; the firmware's
// status word comes back 0.
class FirmwareOnFakeDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        // Entries without a second number keep the fill 0x5A, so the words they return read
        // 0x5A5A5A5A. The firmware call is filled with 0 instead, because its 32 bytes are eight
        // registers and the last one is the status.
        driver_.replies = {
            {IOCTL_KBIO_BIOS32_FIND_SERVICE, {4}},
            {IOCTL_KBIO_ALLOC_NONPAGED, {8}},
            {IOCTL_KBIO_ALLOC_NONPAGED_INIT, {8}},
            {IOCTL_KBIO_BIOS32_CALL, {32, 0}},
            {IOCTL_KBIO_READ_NONPAGED, {KBIO_FLASH_BLOCK_SIZE}},
        };
    }

    // Members are built in this order and destroyed in reverse. The root must exist before
    // anything uses the lock or shared data, and state_ needs driver_ to be there first.
    sentrim::platform::test_support::TemporaryRoot root_;
    FakeFirmwareDriver driver_;
    ProcessState state_{driver_};
};

TEST_F(FirmwareOnFakeDriver, AnAnswerShorterThanWhatIsReadStoresNothing) {
    struct Case {
        const char* name;
        uint32_t shortened;
        size_t bytes;
        std::function<Answer()> call;
        std::function<bool()> untouched;
    };
    // The start values differ from the 0x5A bytes of the replies, so even a partly stored answer
    // would show.
    uint32_t entry = 7;
    uint32_t registers[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t address = 9;
    uint32_t handle = 10;
    std::vector<uint8_t> flash(KBIO_FLASH_BLOCK_SIZE, 0x11);
    std::array<uint8_t, kParameterRecordSize> record;
    record.fill(0x22);
    // Most lengths are one byte short of what is read, such as 31 of 32, to test the exact limit.
    // Area creation with data gets 4 of 8 bytes: the address would be complete and the handle
    // absent, yet neither may be stored.
    const Case cases[] = {
        {"service lookup", IOCTL_KBIO_BIOS32_FIND_SERVICE, 3,
         [&] { return bios32InstallationCheck(state_, "SAR$", entry); },
         [&] { return entry == 7; }},
        {"firmware call", IOCTL_KBIO_BIOS32_CALL, 31,
         [&] { return bios32FunctionCall(state_, registers, 0xFE000); },
         [&] { return registers[0] == 1 && registers[7] == 8; }},
        {"area creation", IOCTL_KBIO_ALLOC_NONPAGED, 7,
         [&] { return accessNonPagedArea(state_, address, handle, kAreaCreate, nullptr, 16); },
         [&] { return address == 9 && handle == 10; }},
        {"area creation with data", IOCTL_KBIO_ALLOC_NONPAGED_INIT, 4,
         [&] {
             return accessNonPagedArea(state_, address, handle, kAreaCreateWithData, flash.data(),
                                       16);
         },
         [&] { return address == 9 && handle == 10; }},
        {"flash read", IOCTL_KBIO_READ_NONPAGED, KBIO_FLASH_BLOCK_SIZE - 1,
         [&] { return readFlashBlock(state_, flash.data(), 3); },
         [&] {
             return std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0x11; });
         }},
        {"parameter read", IOCTL_KBIO_READ_NONPAGED, kParameterRecordSize - 1,
         [&] { return readParameters(state_, record); },
         [&] {
             return std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0x22; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one driver, so the full length is kept here and put back at the end.
        // Otherwise a later case could fail at an earlier request than the one it names.
        const size_t full = driver_.replies[c.shortened].bytes;
        driver_.replies[c.shortened].bytes = c.bytes;
        const Answer answer = c.call();
        EXPECT_EQ(answer.outcome, Outcome::kRefused);
        EXPECT_EQ(answer.error, EPROTO);
        EXPECT_TRUE(c.untouched());
        driver_.replies[c.shortened].bytes = full;
    }
}

// The firmware's status word decides: with 0x5A5A5A5A in word 7 the operation fails after the
// call and reads nothing from the area.
TEST_F(FirmwareOnFakeDriver, ANonZeroStatusEndsTheOperationAfterTheCall) {
    driver_.replies[IOCTL_KBIO_BIOS32_CALL].fill = 0x5A;
    std::array<uint8_t, kParameterRecordSize> record{};
    const Answer answer = readParameters(state_, record);
    EXPECT_EQ(answer.outcome, Outcome::kRefused);
    EXPECT_EQ(answer.error, EIO);
    // The list is compared whole, so it shows that neither a read nor a release of the area
    // follows the failed call.
    EXPECT_EQ(driver_.received,
              (std::vector<uint32_t>{IOCTL_KBIO_BIOS32_FIND_SERVICE, IOCTL_KBIO_ALLOC_NONPAGED,
                                     IOCTL_KBIO_BIOS32_CALL}));
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(FirmwareOnFakeDriver, SessionsNestWithinAThreadAndExcludeOtherThreads) {
    using namespace std::chrono_literals;
    int error = 0;
    // A wait of 0 ms makes a held lock fail at once, so the test does not block.
    auto outer = FirmwareSession::begin(error, 0ms);
    ASSERT_TRUE(outer);
    {
        auto inner = FirmwareSession::begin(error, 0ms);
        EXPECT_TRUE(inner) << "a nested session of the same thread waits for nothing";
    }
    int otherError = 0;
    bool otherGotIt = true;
    // Runs after the inner session has ended, so it also shows that ending a nested session does
    // not free the lock. The join comes before the results are read, which keeps the two threads
    // from touching them at the same time.
    std::thread([&] { otherGotIt = FirmwareSession::begin(otherError, 0ms) != nullptr; }).join();
    EXPECT_FALSE(otherGotIt);
    EXPECT_EQ(otherError, ETIMEDOUT);

    // The area made under the session is the one every later session finds.
    ASSERT_TRUE(state_.driver.ensure());
    const auto area = outer->transferArea(state_.driver, kTransferAreaSize, error);
    ASSERT_TRUE(area);
    // The allocation reply is eight bytes of 0x5A, so the address word reads 0x5A5A5A5A.
    EXPECT_EQ(area->address, 0x5A5A5A5Au);
    // The outer session must end here, because the next thread also waits 0 ms and would otherwise
    // time out.
    outer.reset();

    std::thread([&] {
        auto session = FirmwareSession::begin(otherError, 0ms);
        otherGotIt = session != nullptr;
        if (session) {
            // Must return the area the first thread made. The single allocation counted below
            // proves that no second one was requested.
            const auto again = session->transferArea(state_.driver, kTransferAreaSize, error);
            EXPECT_TRUE(again && again->handle == area->handle);
            // Sends the free request, which is why that code is the last one received.
            session->releaseTransferArea(state_.driver);
        }
    }).join();
    EXPECT_TRUE(otherGotIt) << "the lock is free once the outer session ended";
    EXPECT_EQ(
        std::count(driver_.received.begin(), driver_.received.end(), IOCTL_KBIO_ALLOC_NONPAGED), 1);
    EXPECT_EQ(driver_.received.back(), IOCTL_KBIO_FREE_NONPAGED);
}

}  // namespace
