/*
 * Checks the two-word form of an error event in both directions: word pairs turned into readable
 * text, and a source, index and value packed into a pair. Word 0 carries the source number, 1 to
 * 6, and word 1 carries the index in its high 16 bits and the value in its low 16 bits. The source
 * number decides how both halves are read. A third test takes the source numbers to names and
 * back.
 */
#include <gtest/gtest.h>

#include "error_event_words.h"

namespace {

using sentrim::formats::errorEventText;
using sentrim::formats::errorEventWords;
using sentrim::formats::ErrorEventWords;
using sentrim::formats::ErrorSource;
using sentrim::formats::errorSourceName;
using sentrim::formats::errorSourceNamed;

// For rails and temperatures the low half is signed: 0x0008EC8B is index 8 and 0xEC8B, which is
// 60555 - 65536 = -4981 mV. For a bus error the high half is a PCI address: 0x02FB is bus 2,
// device 0xFB >> 3 = 0x1F, function 0xFB & 7 = 3. Indexes without a name fall back to their
// number, and sources outside 1 to 6 print both words raw.
TEST(ErrorEventWords, EachSourceReadsAsItsText) {
    struct Case {
        uint32_t word0;
        uint32_t word1;
        const char* text;
    };
    const Case cases[] = {
        {1, 0x00020384, "fan 2 (CASE FAN) below limit: 900 rpm"},
        {1, 0x00000BB8, "fan 0 (CPU) below limit: 3000 rpm"},
        {1, 0x00010BB8, "fan 1 (CPU2) below limit: 3000 rpm"},
        {1, 0x000405DC, "fan 4 (FAN) below limit: 1500 rpm"},
        {1, 0x000305DC, "fan 3 below limit: 1500 rpm"},
        {2, 0x0008EC8B, "rail 8 outside limits: -4981 mV"},
        {2, 0x00012A9A, "12V rail outside limits: 10906 mV"},
        {2, 0x0002D120, "-12V rail outside limits: -12000 mV"},
        {2, 0x02000514, "rail 512 outside limits: 1300 mV"},
        {3, 0x0001005F, "processor temperature above limit: 95 C"},
        {3, 0x00000041, "main-board temperature above limit: 65 C"},
        {3, 0x0007FFF6, "sensor 7 temperature above limit: -10 C"},
        {4, 0x0001005A, "processor hot: 90 C"},
        {5, 0x00020000, "memory error in slot 2: corrected"},
        {5, 0x00000001, "memory error in slot 0: uncorrected"},
        {5, 0x00010007, "memory error in slot 1: code 0x0007"},
        {6, 0x00C88000, "bus error at PCI 00:19.0: status 0x8000"},
        {6, 0x02FB4000, "bus error at PCI 02:1F.3: status 0x4000"},
        {0, 0x00010002, "unknown error event 0x00000000 0x00010002"},
        {7, 9, "unknown error event 0x00000007 0x00000009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorEventText(c.word0, c.word1), c.text);
    }
}

// Out-of-range values clamp instead of wrapping, so they cannot spill into the index half. Rails
// clamp as signed (40000 becomes 0x7FFF, -40000 becomes 0x8000), fans as unsigned (70000 becomes
// 0xFFFF, -1 becomes 0).
TEST(ErrorEventWords, ValuesAreHeldWithinSixteenBits) {
    EXPECT_EQ(errorEventWords(ErrorSource::kTemperature, 1, 95), (ErrorEventWords{3, 0x0001005F}));
    EXPECT_EQ(errorEventWords(ErrorSource::kRail, 2, -12000), (ErrorEventWords{2, 0x0002D120}));
    EXPECT_EQ(errorEventWords(ErrorSource::kRail, 1, 40000), (ErrorEventWords{2, 0x00017FFF}));
    EXPECT_EQ(errorEventWords(ErrorSource::kRail, 1, -40000), (ErrorEventWords{2, 0x00018000}));
    EXPECT_EQ(errorEventWords(ErrorSource::kFan, 4, 70000), (ErrorEventWords{1, 0x0004FFFF}));
    EXPECT_EQ(errorEventWords(ErrorSource::kFan, 4, -1), (ErrorEventWords{1, 0x00040000}));
}

TEST(ErrorEventWords, SourceNamesGoBothWays) {
    for (uint32_t word0 = 1; word0 <= 6; ++word0) {
        const auto name = errorSourceName(word0);
        // Must stop the test on failure, because the name is dereferenced next.
        ASSERT_TRUE(name) << word0;
        const auto source = errorSourceNamed(*name);
        ASSERT_TRUE(source) << *name;
        EXPECT_EQ(static_cast<uint32_t>(*source), word0);
    }
    EXPECT_EQ(errorSourceName(0), std::nullopt);
    EXPECT_EQ(errorSourceName(7), std::nullopt);
    EXPECT_EQ(errorSourceNamed("Fan"), std::nullopt);
    EXPECT_EQ(errorSourceNamed(""), std::nullopt);
}

}  // namespace
