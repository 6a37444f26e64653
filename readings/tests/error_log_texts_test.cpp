// The error log's records for people: raw readings and limits in the readings' units, with the
// error events' names and words, and text and numbers that agree.
#include "error_log_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace sentrim::readings {
namespace {

using State = ShownLimit::State;

// Checks the sentence and the separate numbers together, so that what people read and what tools
// export cannot drift apart.
TEST(LogEntryText, EachKindInTheUnitsOfItsReadings) {
    struct Case {
        formats::ErrorLogRecord record;
        std::string text;
        std::string unit;
        ShownLimit reading;
        ShownLimit limit;
    };
    // The last two numbers of each record are the raw reading and raw limit. Fan raw 80 covers
    // 2963 to 3000 rpm and shows 3000, the edge nearest its limit. Rail 8 keeps a reading from raw
    // 290, yet its limit 300 exceeds a byte. The temperature -3 is stored as unsigned and must
    // come back signed. The last two kinds carry no numbers, so their limits stay at the defaults.
    const Case cases[] = {
        {{1, 0, 0, 80, 70},
         "fan 0 (CPU) below limit: 3000 rpm (limit 3381 rpm)",
         "rpm",
         {State::kValue, 3000},
         {State::kValue, 3381}},
        {{1, 4, 0, 0, 200},
         "fan 4 (FAN) below limit: 0 rpm (limit 1195 rpm)",
         "rpm",
         {State::kValue, 0},
         {State::kValue, 1195}},
        {{2, 1, 0, 261, 243},
         "12V rail outside limits: 13957 mV (limit 13047 mV)",
         "mV",
         {State::kValue, 13957},
         {State::kValue, 13047}},
        {{2, 8, 0, 290, 300},
         "rail 8 outside limits: -4882 mV (limit not representable)",
         "mV",
         {State::kValue, -4882},
         {State::kNotRepresentable, 0}},
        {{3, 1, 0, static_cast<uint32_t>(-3), 30},
         "processor temperature above limit: -3 C (limit 30 C)",
         "C",
         {State::kValue, -3},
         {State::kValue, 30}},
        {{4, 1, 0, 0, 0}, "processor hot", "", {}, {}},
        {{9, 3, 0, 1, 2}, "unknown record of kind 9 from 3", "", {}, {}},
    };
    for (const Case& c : cases) {
        // The reference 192 matters for rail 8, whose conversion depends on it.
        const LogEntryText entry = logEntryText(c.record, 192);
        EXPECT_EQ(entry.text, c.text);
        EXPECT_EQ(std::string(entry.unit), c.unit) << c.text;
        EXPECT_EQ(entry.reading, c.reading) << c.text;
        EXPECT_EQ(entry.limit, c.limit) << c.text;
    }
}

}  // namespace
}  // namespace sentrim::readings
