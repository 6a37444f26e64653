// Error events and the error log of the monitoring API against the steady simulated board,
// through the back-end of the suite's target (snt_api_suite.h).
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "recorded_error_events.h"
#include "snt_api_suite.h"
#include "temporary_directory.h"

namespace sentrim::testing {

namespace {

using namespace std::chrono_literals;

using Events = RecordedErrorEvents;

TEST_P(SntApiSuite, ErrorEventsReachTheHandlerUntilItIsEnded) {
    Events events;
    const auto userData = reinterpret_cast<uintptr_t>(&events);
    ASSERT_EQ(SNTSetErrorEventHandler(&Events::handler, session_, userData), 1);
    EXPECT_EQ(SNTSetErrorEventHandler(&Events::handler, session_, userData), 0);  // one at a time
    command("event raise 7 9");
    command("event raise 3 0x0001005F");
    ASSERT_TRUE(events.waitFor(2));
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.calls[0], (std::array<uint64_t, 3>{7, 9, userData}));
        EXPECT_EQ(events.calls[1], (std::array<uint64_t, 3>{3, 0x0001005F, userData}));
        EXPECT_NE(events.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(SNTSetErrorEventHandler(nullptr, session_, 0), 1);
    EXPECT_EQ(SNTSetErrorEventHandler(nullptr, session_, 0), 0);  // nothing left to end
}

TEST_P(SntApiSuite, ErrorLogIsTheFirmwaresWholeBlock) {
    std::vector<uint8_t> expected(KBIO_ERROR_LOG_SIZE);
    ASSERT_EQ(KBIO_ReadBiosFlash(expected.data(), KBIO_ERROR_LOG_FLASH_BLOCK), 1);
    EXPECT_EQ(expected[0], 1);  // the fresh board's first record: a fan below its limit

    std::vector<uint8_t> log(KBIO_ERROR_LOG_SIZE, 0x5A);
    std::memset(log.data(), 0, 4);
    ASSERT_EQ(SNTGetErrorLog(log.data(), session_), 1);
    EXPECT_EQ(log, expected);

    std::vector<uint8_t> untouched(KBIO_ERROR_LOG_SIZE, 0);
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_BIOS32_CALL, "always"));
    EXPECT_EQ(SNTGetErrorLog(untouched.data(), session_), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(KBIO_ERROR_LOG_SIZE, 0));
    EXPECT_EQ(SNTGetErrorLog(nullptr, session_), 0);
}

// Locally the buffer reaches the hardware library as it is: one that names a firmware image file
// gets the log from that file.
TEST(SntLocalErrorLog, ABufferNamingAnImageReadsTheImage) {
    TemporaryDirectory directory;
    const std::string image = directory.file("firmware.bin");
    std::vector<char> bytes(3 * 65536);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i / 65536 + i * 3);
    }
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    std::vector<uint8_t> log(KBIO_ERROR_LOG_SIZE, 0);
    std::memcpy(log.data(), image.c_str(), image.size() + 1);
    ASSERT_EQ(SNTGetErrorLog(log.data(), nullptr), 1);
    EXPECT_EQ(std::memcmp(log.data(), bytes.data() + 65536, KBIO_ERROR_LOG_SIZE), 0);
}

}  // namespace

}  // namespace sentrim::testing
