#include <gtest/gtest.h>

#include "reading_texts.h"

namespace {

using sentrim::readings::fanText;
using sentrim::readings::temperatureText;
using sentrim::readings::voltageText;

TEST(PanelText, VoltagesInVoltsWithTwoDecimals) {
    struct Case {
        int32_t selector;
        int32_t millivolts;
        const char* text;
    };
    const Case cases[] = {
        {1, 12000, "12.00"},
        {4, 5005, "5.01"},  // half-way rounds away from zero through the single-precision factor
        {2, -11995, "-12.00"},
        {2, -12018, "-12.02"},
        {256, -5, "-0.01"},
        // Every rail but -12V and STANDBY reads its millivolts as unsigned.
        {1, -5, "4294967.50"},
        {16, 3300, "3.30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millivolts);
        EXPECT_EQ(voltageText(c.selector, c.millivolts), c.text);
    }
    EXPECT_EQ(voltageText(1, std::nullopt), "---");
}

TEST(PanelText, TemperaturesAndFans) {
    EXPECT_EQ(temperatureText(-25), "-25");
    EXPECT_EQ(temperatureText(std::nullopt), "---");
    EXPECT_EQ(fanText(3000), "3000");
    EXPECT_EQ(fanText(0), "0");
    EXPECT_EQ(fanText(std::nullopt), "---");
}

}  // namespace
