/*
 * Checks that the board state survives both as text and as a file. A sample CMOS snapshot goes
 * into the KBIODD section of a `BoardState`, which is formatted, altered as a case requires,
 * parsed and turned back into a snapshot by `cmosOf`. A refusal by the parser and one by the
 * section reader therefore look alike: an empty result. The file tests each work in a temporary
 * directory of their own and cover saving, loading and setting bad files aside.
 */
#include "board_state_file.h"
#include "kbio_device.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using sentrim::board::BoardState;
using sentrim::board::Cmos;
using sentrim::board::formatBoardState;
using sentrim::board::parseBoardState;

// Neighbouring bytes differ and the banks run in opposite directions, so a shifted or swapped bank
// fails the comparison: `standard` counts 0, 3, 6 and wraps at index 86 (258 becomes 2), while
// `extended` falls from 255 to 128. The first standard byte has to stay 0, since malformed cases
// search for `cmos.standard 00`.
Cmos::Snapshot sampleCmos() {
    Cmos::Snapshot cmos;
    for (size_t i = 0; i < 128; ++i) {
        cmos.standard[i] = static_cast<uint8_t>(i * 3);
        cmos.extended[i] = static_cast<uint8_t>(255 - i);
    }
    // Minus 400 days is -34560000 seconds, the figure that texts further down spell out, so the
    // two must change together.
    cmos.clockOffsetSeconds = -86400 * 400;
    cmos.weekdaySkew = 3;
    return cmos;
}

BoardState sampleState() {
    BoardState state;
    sentrim::board::saveCmosSection(sampleCmos(), state.sections["KBIODD"]);
    return state;
}

// The CMOS a state text holds, as the KBIODD entry reads it.
std::optional<Cmos::Snapshot> cmosOf(const std::string& text) {
    const std::optional<BoardState> state = parseBoardState(text);
    if (!state || state->sections.count("KBIODD") == 0) {
        return std::nullopt;
    }
    return sentrim::board::restoreCmosSection(state->sections.at("KBIODD"));
}

TEST(BoardStateFile, FormatAndParseRoundTrip) {
    const BoardState state = sampleState();
    const auto parsed = parseBoardState(formatBoardState(state));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, state);
    EXPECT_EQ(cmosOf(formatBoardState(state)), sampleCmos());
}

// Version 1 text has no section line, yet `cmosOf` looks only under KBIODD, so the parser has to
// file these bare keys there. The text is built by hand because `formatBoardState` writes version
// 2.
TEST(BoardStateFile, AFileWrittenBeforeSectionsStillLoads) {
    std::string banks;
    const auto bank = [](const std::array<uint8_t, 128>& bytes) {
        std::string text;
        for (uint8_t byte : bytes) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 15];
        }
        return text;
    };
    const Cmos::Snapshot cmos = sampleCmos();
    const std::string oldFile = "# boardsim board state\nversion 1\ncmos.standard " +
                                bank(cmos.standard) + "\ncmos.extended " + bank(cmos.extended) +
                                "\ncmos.clock-offset -34560000\ncmos.weekday-skew 3\n";
    EXPECT_EQ(cmosOf(oldFile), cmos);
}

TEST(BoardStateFile, UnknownKeysCommentsAndCarriageReturnsAreAccepted) {
    std::string text = formatBoardState(sampleState());
    // The header and its newline are 9 characters, so the insertion lands on the first line inside
    // the section.
    const size_t section = text.find("[KBIODD]\n") + 9;
    text.insert(section, "# written by a newer simulator\r\nflash.block11 00ff\r\n");
    // This header starts a line of its own only if the formatted text ends in a newline.
    text += "[DUZI1]\r\nrecords 0\r\n";
    EXPECT_EQ(cmosOf(text), sampleCmos());
}

TEST(BoardStateFile, MalformedTextIsRejected) {
    const std::string good = formatBoardState(sampleState());
    // A fragment that is not found leaves the text valid, so its case fails instead of passing
    // without having tested anything.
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
    // Apart from the empty text, each case spoils one thing in a good text. 1000000000001 is one
    // second past the accepted offset, and a line may end in one carriage return but not in two.
    const Case cases[] = {
        {"empty", ""},
        {"other version", replaced("version 2", "version 3")},
        {"no version", replaced("version 2\n", "")},
        {"key outside a section", replaced("[KBIODD]\n", "")},
        {"malformed section line", replaced("[KBIODD]", "[KBIO DD]")},
        {"no extended bank", replaced(extendedLine.substr(0, extendedLine.find('\n') + 1), "")},
        {"short bank", replaced("cmos.standard 00", "cmos.standard ")},
        {"bad hex digit", replaced("cmos.standard 00", "cmos.standard 0g")},
        {"bad offset", replaced("cmos.clock-offset -", "cmos.clock-offset x")},
        {"skew out of range", replaced("cmos.weekday-skew 3", "cmos.weekday-skew 7")},
        {"line without a value", replaced("version 2", "version")},
        {"a value ending in a carriage return", replaced("[KBIODD]\n", "[KBIODD]\nnote x\r\r\n")},
        {"a second section of the same device", good + "[KBIODD]\nnote x\n"},
        {"a clock offset beyond the clock's reach",
         replaced("cmos.clock-offset -34560000", "cmos.clock-offset -9223372036854775808")},
        {"a clock offset just beyond the clock's reach",
         replaced("cmos.clock-offset -34560000", "cmos.clock-offset 1000000000001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(cmosOf(c.text).has_value());
    }
}

TEST(BoardStateFile, SaveReplacesTheFileWholeAndLoadReadsItBack) {
    using Outcome = sentrim::board::LoadedBoardState::Outcome;
    const sentrim::testing::TemporaryDirectory directory("sentrim-state");
    ASSERT_FALSE(directory.path().empty());
    const std::string path = directory.file("board.state");
    std::string error;

    EXPECT_EQ(sentrim::board::loadBoardState(path).outcome, Outcome::kMissing);

    BoardState first = sampleState();
    ASSERT_TRUE(sentrim::board::saveBoardState(path, first, error)) << error;
    BoardState second = first;
    second.sections["KBIODD"]["cmos.weekday-skew"] = "5";
    ASSERT_TRUE(sentrim::board::saveBoardState(path, second, error)) << error;
    const auto loaded = sentrim::board::loadBoardState(path);
    ASSERT_EQ(loaded.outcome, Outcome::kLoaded) << loaded.problem;
    EXPECT_EQ(loaded.state, second);
    // Nothing but the state itself is left in the folder.
    size_t files = 0;
    // A temporary file left behind by either save would make the count 2.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(directory.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u);

    // The unnamed stream closes at the end of the statement, so the text is in the file before the
    // load.
    std::ofstream(path) << "not a board";
    EXPECT_EQ(sentrim::board::loadBoardState(path).outcome, Outcome::kMalformed);
}

TEST(BoardStateFile, ATemporaryPlantedAsALinkIsNeverWrittenThrough) {
    const sentrim::testing::TemporaryDirectory directory("sentrim-state");
    ASSERT_FALSE(directory.path().empty());
    const std::string path = directory.file("board.state");
    const std::string victim = directory.file("victim");
    std::ofstream(victim) << "precious";
    // A save that opened this name and followed the link would overwrite `victim`.
    std::filesystem::create_symlink(victim, path + ".tmp");
    std::string error;
    ASSERT_TRUE(sentrim::board::saveBoardState(path, sampleState(), error)) << error;
    std::ifstream in(victim);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "precious");
    EXPECT_EQ(cmosOf(formatBoardState(sentrim::board::loadBoardState(path).state)), sampleCmos());
}

TEST(BoardStateFile, EveryBadCopyIsKeptUnderItsOwnName) {
    const sentrim::testing::TemporaryDirectory directory("sentrim-state");
    ASSERT_FALSE(directory.path().empty());
    const std::string path = directory.file("board.state");
    const std::vector<std::string> expected = {path + ".bad", path + ".bad.2", path + ".bad.3"};
    for (size_t copy = 0; copy < expected.size(); ++copy) {
        // The bad file is moved away rather than copied, so each round writes a new file at `path`
        // and the copies hold 0, 1 and 2.
        std::ofstream(path) << "bad " << copy;
        std::string error;
        EXPECT_EQ(sentrim::board::keepBadStateFile(path, error), expected[copy]) << error;
    }
    for (size_t copy = 0; copy < expected.size(); ++copy) {
        std::ifstream in(expected[copy]);
        std::string word;
        // A copy that cannot be opened leaves 99 here, which matches no round; starting from 0
        // would let the first one pass.
        size_t number = 99;
        in >> word >> number;
        EXPECT_EQ(number, copy) << expected[copy];
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
