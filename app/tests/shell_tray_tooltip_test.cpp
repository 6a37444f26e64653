// The tray icon's tooltip text.
#include <gtest/gtest.h>

#include <QString>
#include <ostream>
#include <string>

#include "tray_tooltip.h"

namespace sentrim::app {
namespace {

// Checks the tooltip text: a title line, with the board name appended for a remote board, then
// both temperatures exactly as passed in, be they empty, dashes or negative. The length tests
// cover the limit of 127 UTF-16 units and the cut that stops one unit earlier to keep a surrogate
// pair whole.
struct ToolTipCase {
    const char* name;
    std::string processor;
    std::string mainBoard;
    const char* expected;
    // Last and defaulted, so the local cases can leave it out.
    std::string board = {};  // a remote board's name
};

// GoogleTest finds this by argument type and prints the case name in place of raw bytes.
void PrintTo(const ToolTipCase& c, std::ostream* out) {
    *out << c.name;
}

class TrayToolTipText : public ::testing::TestWithParam<ToolTipCase> {};

TEST_P(TrayToolTipText, JoinsTheTitleAndBothTemperatures) {
    const ToolTipCase& c = GetParam();
    EXPECT_EQ(trayToolTip(c.processor, c.mainBoard, c.board), QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Readings, TrayToolTipText,
    ::testing::Values(
        ToolTipCase{"BeforeTheFirstCycle", "", "", "Corvane Sentrim\nCPU:deg. MB: deg."},
        ToolTipCase{"Readings", "45", "38", "Corvane Sentrim\nCPU:45deg. MB: 38deg."},
        ToolTipCase{"FailedReadings", "---", "---", "Corvane Sentrim\nCPU:---deg. MB: ---deg."},
        ToolTipCase{"Negative", "-5", "0", "Corvane Sentrim\nCPU:-5deg. MB: 0deg."},
        ToolTipCase{"RemoteBoard", "45", "38",
                    "Corvane Sentrim cabinet-3:7077\nCPU:45deg. MB: 38deg.", "cabinet-3:7077"}),
    [](const ::testing::TestParamInfo<ToolTipCase>& info) { return info.param.name; });

TEST(TrayToolTipLength, ATextOfExactly127CharactersIsKept) {
    // 16 + 4 + p + 9 + 4 characters: a processor text of 94 makes 127.
    const QString text = trayToolTip(std::string(94, '1'), "");
    ASSERT_EQ(text.size(), 127);
    EXPECT_TRUE(text.endsWith(QStringLiteral("deg. MB: deg.")));
}

TEST(TrayToolTipLength, ALongerTextIsCutAt127Characters) {
    const std::string processor(200, '7');
    const QString text = trayToolTip(processor, "38");
    ASSERT_EQ(text.size(), kTrayToolTipLength);
    // The full text has 16 + 4 + 200 + 9 + 2 + 4 = 235 characters, so the cut falls inside the
    // processor text and keeps 107 of its sevens.
    const QString full = QStringLiteral("Corvane Sentrim\nCPU:") +
                         QString::fromStdString(processor) + QStringLiteral("deg. MB: 38deg.");
    EXPECT_EQ(text, full.left(127));
}

TEST(TrayToolTipLength, ACutNeverSplitsACharacter) {
    // 126 characters of text, then one character outside the basic plane (two UTF-16 units).
    const std::string processor = std::string(106, 'x') + "\xF0\x9F\x8C\xA1";
    const QString text = trayToolTip(processor, "");
    // 16 + 4 + 106 makes 126; a plain cut at 127 would keep only the first half of the pair.
    EXPECT_EQ(text.size(), 126);
    EXPECT_FALSE(text.back().isHighSurrogate());
}

}  // namespace
}  // namespace sentrim::app
