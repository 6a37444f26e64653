#include "thermal_history.h"

#include <gtest/gtest.h>

namespace {

using sentrim::kbio::ThermalHistory;

ThermalHistory primedWith(int32_t reading) {
    ThermalHistory history;
    history.prime([reading](int) { return static_cast<uint32_t>(reading); });
    return history;
}

TEST(ThermalHistory, PrimingKeepsTheLowByteAsASignedTemperature) {
    ThermalHistory history;
    EXPECT_FALSE(history.primed());
    history.prime(
        [](int slot) { return 0x4000FF00u | static_cast<uint32_t>(slot == 3 ? 0xE7 : 40); });
    EXPECT_TRUE(history.primed());
    EXPECT_EQ(history.slots()[0], 40);
    EXPECT_EQ(history.slots()[3], -25);
}

TEST(ThermalHistory, SteadyReadingsAverageToThemselvesLessHalfTheOffset) {
    struct Case {
        int32_t reading;
        int8_t offset;
        int32_t expected;
    };
    const Case cases[] = {
        {40, 0, 40},   {40, 5, 38}, {40, -5, 42},  {40, 1, 40},     {40, -1, 40},
        {-25, 0, -25}, {0, 0, 0},   {127, 0, 127}, {-128, 4, -130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reading << " offset " << int{c.offset});
        ThermalHistory history = primedWith(c.reading);
        history.push(static_cast<uint32_t>(c.reading));
        EXPECT_EQ(history.average(c.offset), c.expected);
    }
}

TEST(ThermalHistory, NewestSamplesWeighMost) {
    // 29 samples of 40 and a new 70: (0.4*10*40 + 10*40 + 1.6*9*40 + 1.6*70) / 30 = 41.6
    ThermalHistory history = primedWith(40);
    history.push(70u);
    EXPECT_EQ(history.slots()[29], 70);
    EXPECT_EQ(history.average(0), 41);
    // Pushing drops the oldest slot.
    for (int i = 0; i < 29; ++i) {
        history.push(70u);
    }
    EXPECT_EQ(history.average(0), 70);
}

TEST(ThermalHistory, NewReadingCountsAsASignedTemperatureLikeThePrimedOnes) {
    ThermalHistory history = primedWith(-25);
    history.push(0x000000E7);  // -25 C as the driver reports it
    EXPECT_EQ(history.slots()[29], -25);
    EXPECT_EQ(history.average(0), -25);
    history.push(0x40000028);  // 40 C with a state code in the top bits
    EXPECT_EQ(history.slots()[29], 40);
}

}  // namespace
