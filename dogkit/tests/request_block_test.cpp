// The request blocks: each request fills its own positions, little-endian, and nothing else.
#include <gtest/gtest.h>

#include <vector>

#include "watchdog_requests.h"

namespace sentrim::dogkit {
namespace {

struct FilledByte {
    size_t offset;
    uint8_t value;
};

// Compares the whole block with a zeroed one holding just the listed bytes, so a stray write at an
// unlisted position fails as surely as a wrong value.
void expectOnly(const RequestBlock& block, const std::vector<FilledByte>& filled) {
    RequestBlock expected{};
    for (const FilledByte& byte : filled) {
        expected[byte.offset] = byte.value;
    }
    EXPECT_EQ(block, expected);
}

TEST(RequestBlock, EachRequestFillsOnlyItsPositions) {
    expectOnly(notificationEventBlock(0x01020304), {{0, 4}, {1, 3}, {2, 2}, {3, 1}});
    // 0xFFFFF is stored as FF FF 0F 00; its fourth byte, at offset 15, is zero and so needs no
    // entry in the list.
    expectOnly(preloadBlock(0xFFFFF, 200), {{12, 0xFF}, {13, 0xFF}, {14, 0x0F}, {16, 200}});
    expectOnly(interruptConnectBlock(), {{40, 10}, {42, 5}, {44, 1}});
    expectOnly(irqBlock(0xA0B0C0D), {{48, 0x0D}, {49, 0x0C}, {50, 0x0B}, {51, 0x0A}});
}

TEST(RequestBlock, StatusWordsComeFromTheirOffsets) {
    RequestBlock answer{};
    answer[24] = 0x34;
    answer[25] = 0x12;  // status1
    // 0xFFFE has its top bit set, so a sign-extending load would give 0xFFFFFFFE and fail the
    // check on status3.
    answer[30] = 0xFE;
    answer[31] = 0xFF;  // status3, zero-extended
    answer[32] = 0x02;
    answer[33] = 0x01;  // status2
    answer[28] = 0x55;  // not a status word
    const StatusWords words = statusWords(answer);
    EXPECT_EQ(words.status1, 0x1234);
    EXPECT_EQ(words.status2, 0x0102);
    EXPECT_EQ(words.status3, 0x0000FFFEu);
}

}  // namespace
}  // namespace sentrim::dogkit
