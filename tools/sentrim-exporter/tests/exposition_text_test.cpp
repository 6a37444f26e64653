#include "exposition_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace sentrim::exporter {
namespace {

TEST(ExpositionText, FamiliesKeepTheirSamplesTogetherUnderOneHelpAndType) {
    ExpositionPage page;
    page.family("sentrim_a_celsius", MetricType::kGauge, "First.");
    page.family("sentrim_b_total", MetricType::kCounter, "Second.");
    page.sample("sentrim_a_celsius", {{"sensor", "CPU"}}, 40);
    page.sample("sentrim_b_total", 3);
    page.family("sentrim_a_celsius", MetricType::kGauge, "First.");  // declared again
    page.sample("sentrim_a_celsius", {{"sensor", "MB"}}, 32);
    page.family("sentrim_empty", MetricType::kGauge, "Nothing read.");
    EXPECT_EQ(page.text(),
              "# HELP sentrim_a_celsius First.\n"
              "# TYPE sentrim_a_celsius gauge\n"
              "sentrim_a_celsius{sensor=\"CPU\"} 40\n"
              "sentrim_a_celsius{sensor=\"MB\"} 32\n"
              "# HELP sentrim_b_total Second.\n"
              "# TYPE sentrim_b_total counter\n"
              "sentrim_b_total 3\n"
              "# HELP sentrim_empty Nothing read.\n"
              "# TYPE sentrim_empty gauge\n");
}

TEST(ExpositionText, LabelValuesAndHelpAreEscaped) {
    struct Case {
        const char* raw;
        const char* label;
        const char* help;
    };
    const Case cases[] = {
        {"plain 12V", "plain 12V", "plain 12V"},
        {"a\\b", "a\\\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
        {"two\nlines", "two\\nlines", "two\\nlines"},
        {"\xC2\xB0"
         "C",
         "\xC2\xB0"
         "C",
         "\xC2\xB0"
         "C"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeLabelValue(c.raw), c.label) << c.raw;
        EXPECT_EQ(escapeHelp(c.raw), c.help) << c.raw;
    }
    ExpositionPage page;
    page.family("sentrim_disk_temperature_celsius", MetricType::kGauge, "Line\none.");
    page.sample("sentrim_disk_temperature_celsius", {{"disk", "0"}, {"model", "X \"1\"\\"}}, 35);
    EXPECT_EQ(page.text(),
              "# HELP sentrim_disk_temperature_celsius Line\\none.\n"
              "# TYPE sentrim_disk_temperature_celsius gauge\n"
              "sentrim_disk_temperature_celsius{disk=\"0\",model=\"X \\\"1\\\"\\\\\"} 35\n");
}

TEST(ExpositionText, ValuesAreTheShortestTextThatReadsBack) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {40, "40"},
        {-12.018, "-12.018"},
        {12000 / 1000.0, "12"},
        {0.001, "0.001"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatSampleValue(c.value), c.text) << c.text;
    }
}

TEST(ExpositionText, NamesAreChecked) {
    struct Case {
        const char* name;
        bool metric;
        bool label;
    };
    const Case cases[] = {
        {"sentrim_up", true, true},  {"_x", true, true},    {"a:b", true, false},
        {"9lives", false, false},    {"", false, false},    {"rail volts", false, false},
        {"__reserved", true, false}, {"x-y", false, false}, {"A1", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validMetricName(c.name), c.metric) << c.name;
        EXPECT_EQ(validLabelName(c.name), c.label) << c.name;
    }

    ExpositionPage page;
    EXPECT_THROW(page.family("9lives", MetricType::kGauge, "x"), std::invalid_argument);
    page.family("sentrim_up", MetricType::kGauge, "x");
    EXPECT_THROW(page.family("sentrim_up", MetricType::kCounter, "x"), std::invalid_argument);
    EXPECT_THROW(page.sample("sentrim_undeclared", 1), std::invalid_argument);
    EXPECT_THROW(page.sample("sentrim_up", {{"bad-name", "x"}}, 1), std::invalid_argument);
    EXPECT_THROW(page.sample("sentrim_up", {{"a", "1"}, {"a", "2"}}, 1), std::invalid_argument);
    EXPECT_THROW(page.sample("sentrim_up", {{"a", "1"}, {"b", "2"}, {"__c", "3"}}, 1),
                 std::invalid_argument);
    // A refused sample leaves nothing of itself on the page.
    EXPECT_EQ(page.text(), "# HELP sentrim_up x\n# TYPE sentrim_up gauge\n");
}

}  // namespace
}  // namespace sentrim::exporter
