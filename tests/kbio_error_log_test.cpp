// KBIO_GetErrorLog against a real simulator: the log from flash block 11, and the log taken from
// firmware image files of several lengths, with the failures that leave the buffer as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kbio_api.h"
#include "simulated_board_fixture.h"
#include "temporary_directory.h"

namespace {

using sentrim::testing::SimulatedBoard;
using sentrim::testing::TemporaryDirectory;

using Log = std::vector<uint8_t>;

// The byte at `offset` of the image files the tests write: a pattern that differs between
// neighbouring blocks of 64 KB, so a log taken from the wrong offset shows.
uint8_t imageByte(size_t offset) {
    return static_cast<uint8_t>(offset * 7 + offset / 65536 * 13 + 1);
}

void writeImage(const std::string& path, size_t size) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(imageByte(i));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// A log buffer that starts with `name` and its terminating zero, the rest filled with 0xEE.
Log bufferNaming(const std::string& name) {
    Log buffer(KBIO_ERROR_LOG_SIZE, 0xEE);
    std::memcpy(buffer.data(), name.c_str(), name.size() + 1);
    return buffer;
}

using KbioErrorLog = SimulatedBoard;

TEST_F(KbioErrorLog, FirstWordZeroReadsFlashBlock11) {
    Log expected(KBIO_ERROR_LOG_SIZE);
    ASSERT_EQ(KBIO_ReadBiosFlash(expected.data(), KBIO_ERROR_LOG_FLASH_BLOCK), 1);
    // Bytes after the first word do not matter.
    Log log(KBIO_ERROR_LOG_SIZE, 0x5A);
    std::memset(log.data(), 0, 4);
    takeLog();
    ASSERT_EQ(KBIO_GetErrorLog(log.data()), 1);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(countCode(takeLog(), IOCTL_KBIO_BIOS32_CALL), 1u);
}

TEST_F(KbioErrorLog, RefusedFlashReadFailsAndLeavesTheBuffer) {
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_BIOS32_CALL, "always"));
    Log log(KBIO_ERROR_LOG_SIZE, 0x5A);
    std::memset(log.data(), 0, 4);
    const Log before = log;
    EXPECT_EQ(KBIO_GetErrorLog(log.data()), 0);
    EXPECT_EQ(log, before);
}

TEST(KbioErrorLogFile, ImageFilesOfEveryLength) {
    struct Case {
        const char* what;
        size_t fileSize;
        size_t fileBytesInLog;  // the log's bytes that come from the file; zeros follow
    };
    const Case cases[] = {
        {"longer than the log's end", 200000, 65536}, {"exactly to the log's end", 131072, 65536},
        {"ending inside the log", 70000, 4464},       {"ending where the log starts", 65536, 0},
        {"shorter than the log's offset", 1000, 0},   {"empty", 0, 0},
    };
    TemporaryDirectory directory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = directory.file("image.bin");
        writeImage(path, c.fileSize);
        Log log = bufferNaming(path);
        ASSERT_EQ(KBIO_GetErrorLog(log.data()), 1);
        Log expected(KBIO_ERROR_LOG_SIZE, 0);
        for (size_t i = 0; i < c.fileBytesInLog; ++i) {
            expected[i] = imageByte(KBIO_ERROR_LOG_IMAGE_OFFSET + i);
        }
        EXPECT_EQ(log, expected);
    }
}

TEST(KbioErrorLogFile, FailuresLeaveTheBufferUnchanged) {
    TemporaryDirectory directory;
    writeImage(directory.file("image.bin"), 200000);
    Log unterminated(KBIO_ERROR_LOG_SIZE, 'a');  // a name with no zero within the buffer
    struct Case {
        const char* what;
        Log buffer;
    };
    const Case cases[] = {
        {"missing file", bufferNaming(directory.file("missing.bin"))},
        {"a directory", bufferNaming(directory.path())},
        {"not a regular file", bufferNaming("/dev/null")},
        {"name without a terminating zero", unterminated},
        {"empty name after a non-zero first word",
         [] {
             Log buffer(KBIO_ERROR_LOG_SIZE, 0);
             buffer[1] = 'x';
             return buffer;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log = c.buffer;
        EXPECT_EQ(KBIO_GetErrorLog(log.data()), 0);
        EXPECT_EQ(log, c.buffer);
    }
    EXPECT_EQ(KBIO_GetErrorLog(nullptr), 0);
}

}  // namespace
