/*
 * Feeds tick sequences to the pairing of log key presses, then checks the real tick source against
 * the steady clock. Ticks are passed in as plain numbers, so no sequence waits for real time. Each
 * sequence has its own pairing, whose memory of earlier presses decides the later answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "log_key_pairing.h"

namespace {

using sentrim::app::LogKeyPairing;
using sentrim::app::millisecondTick;

// A completed pair is used up: after 1000 and 1100, the press at 1200 starts anew. A late press,
// such as 1600 after 1000, can still pair with 1700.
TEST(LogKeyPairing, PairsPressesLessThanHalfASecondApart) {
    struct Case {
        const char* name;
        std::vector<uint32_t> presses;
        std::vector<bool> secondOfPair;
    };
    // Across the wrap, 0xFFFFFF00 to 0xF3 is 256 + 243 = 499 ms, which pairs; 0xF4 makes it 500,
    // which does not.
    const Case cases[] = {
        {"single press", {1000}, {false}},
        {"600 ms apart", {1000, 1600}, {false, false}},
        {"600 ms apart, then a quick one", {1000, 1600, 1700}, {false, false, true}},
        {"three quick presses", {1000, 1100, 1200}, {false, true, false}},
        {"four quick presses", {1000, 1100, 1200, 1300}, {false, true, false, true}},
        {"499 ms apart", {1000, 1499}, {false, true}},
        {"500 ms apart", {1000, 1500}, {false, false}},
        {"same millisecond", {1000, 1000}, {false, true}},
        {"first press at tick 0", {0, 1}, {false, true}},
        {"counter wraps between the presses", {0xFFFFFF00u, 0x000000F3u}, {false, true}},
        {"counter wraps, 500 ms apart", {0xFFFFFF00u, 0x000000F4u}, {false, false}},
        // A counter reading earlier than the remembered press is a huge unsigned distance.
        {"earlier tick", {1000, 999}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops a case with unequal lists before the loop indexes past the shorter one.
        ASSERT_EQ(c.presses.size(), c.secondOfPair.size());
        LogKeyPairing pairing;
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            EXPECT_EQ(pairing.press(c.presses[i]), c.secondOfPair[i]) << "press " << i;
        }
    }
}

uint32_t steadyMilliseconds() {
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

TEST(MillisecondTick, IsTheSteadyClockInMillisecondsWrappedTo32Bits) {
    const uint32_t before = steadyMilliseconds();
    const uint32_t tick = millisecondTick();
    const uint32_t after = steadyMilliseconds();
    // Unsigned distances, as the pairing takes them, so a wrap between the reads does not matter.
    EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));
}

}  // namespace
