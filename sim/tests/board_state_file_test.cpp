/*
 * Checks that a board's CMOS state survives being turned into text and back, first in memory and
 * then through a file. The parser returns a whole state or nothing, so malformed text is refused
 * outright. The tests share one sample state, and the malformed cases edit its text by substring,
 * which ties them to the sample's values.
 */
#include "board_state_file.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using boardsim::BoardState;
using boardsim::formatBoardState;
using boardsim::parseBoardState;

// The bytes depend on their index, so a shifted or swapped bank breaks equality. The standard bank
// wraps past 255: index 86 holds 258 - 256 = 2. Its first byte is 0, the "00" that the malformed
// cases look for.
BoardState sampleState() {
    BoardState state;
    for (size_t i = 0; i < 128; ++i) {
        state.cmos.standard[i] = static_cast<uint8_t>(i * 3);
        state.cmos.extended[i] = static_cast<uint8_t>(255 - i);
    }
    // The offset is negative so that the sign takes part in the round trip; the bad-offset case
    // also needs the minus in the text.
    state.cmos.clockOffsetSeconds = -86400 * 400;
    state.cmos.weekdaySkew = 3;
    return state;
}

TEST(BoardStateFile, FormatAndParseRoundTrip) {
    const BoardState state = sampleState();
    const auto parsed = parseBoardState(formatBoardState(state));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, state);
}

TEST(BoardStateFile, UnknownKeysCommentsAndCarriageReturnsAreAccepted) {
    std::string text = formatBoardState(sampleState());
    text = "# written by a newer simulator\r\nflash.block11 00ff\r\n" + text;
    const auto parsed = parseBoardState(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, sampleState());
}

TEST(BoardStateFile, MalformedTextIsRejected) {
    const std::string good = formatBoardState(sampleState());
    // A pattern that is not found leaves the text good, so a stale pattern shows up as a failing
    // case.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string extendedLine = good.substr(good.find("cmos.extended"));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"other version", replaced("version 1", "version 2")},
        {"no version", replaced("version 1\n", "")},
        {"no extended bank", replaced(extendedLine.substr(0, extendedLine.find('\n') + 1), "")},
        {"short bank", replaced("cmos.standard 00", "cmos.standard ")},
        {"bad hex digit", replaced("cmos.standard 00", "cmos.standard 0g")},
        {"bad offset", replaced("cmos.clock-offset -", "cmos.clock-offset x")},
        {"skew out of range", replaced("cmos.weekday-skew 3", "cmos.weekday-skew 7")},
        {"line without a value", replaced("version 1", "version")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseBoardState(c.text).has_value());
    }
}

TEST(BoardStateFile, SaveReplacesTheFileWholeAndLoadReadsItBack) {
    const sentrim::testing::TemporaryDirectory directory("sentrim-state");
    ASSERT_FALSE(directory.path().empty());
    const std::string path = directory.file("board.state");
    std::string error;

    EXPECT_FALSE(boardsim::loadBoardState(path, error).has_value());
    EXPECT_NE(error.find("cannot open"), std::string::npos);

    BoardState first = sampleState();
    ASSERT_TRUE(boardsim::saveBoardState(path, first, error)) << error;
    BoardState second = first;
    // This byte was 250 in the first state, so a load that still saw the first save would differ.
    second.cmos.extended[5] = 0x01;
    ASSERT_TRUE(boardsim::saveBoardState(path, second, error)) << error;
    const auto loaded = boardsim::loadBoardState(path, error);
    ASSERT_TRUE(loaded.has_value()) << error;
    EXPECT_EQ(*loaded, second);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the load.
    std::ofstream(path) << "not a board";
    EXPECT_FALSE(boardsim::loadBoardState(path, error).has_value());
}

}  // namespace
