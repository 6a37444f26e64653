// The INF reader: lines, keys, quoted values, comments, continuations and string tokens as such
// files write them; the files it refuses; a file read from disk.
#include "inf_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "temporary_directory.h"

namespace sentrim::devfit {
namespace {

using Strings = std::vector<std::string>;

// The least text that parse() accepts. It ends with a line feed so that a case can append its own
// sections directly.
constexpr const char* kVersion = "[Version]\nSignature=\"$Windows NT$\"\n";

// Uses EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
// failure the empty InfFile lets the test go on without reading an empty optional. The starting -1
// shows that parse() itself sets the error to 0.
InfFile parsed(const std::string& text) {
    int error = -1;
    std::optional<InfFile> file = InfFile::parse(text, error);
    EXPECT_TRUE(file) << text;
    EXPECT_EQ(error, 0);
    return file ? *file : InfFile();
}

TEST(InfFileTest, ReadsLinesAsTheFileWritesThem) {
    struct Case {
        const char* line;
        const char* key;
        Strings values;
    };
    // The blank fields matter: "Key=" has one empty value, not none, and ", ," keeps its empty
    // places so that later values do not shift.
    const Case cases[] = {
        {"Key = a, b ,c", "Key", {"a", "b", "c"}},
        {"NoKey, second", "", {"NoKey", "second"}},
        {"Key=", "Key", {""}},
        {"Key = , , x", "Key", {"", "", "x"}},
        {"Key = \"quoted, with ; marks\" , plain", "Key", {"quoted, with ; marks", "plain"}},
        {"Key = \"say \"\"hi\"\"\"", "Key", {"say \"hi\""}},
        {"Key = value ; a comment, not a value", "Key", {"value"}},
        {"Key = a = b", "Key", {"a = b"}},
        {"Key = PCI\\VEN_8086&DEV_10BD", "Key", {"PCI\\VEN_8086&DEV_10BD"}},
        {"Key = first, \\\n   second", "Key", {"first", "second"}},
        {"\"Quoted Key\" = v", "Quoted Key", {"v"}},
        {"Key = %Known%, %unknown%, 100%%, %KNOWN%x",
         "Key",
         {"Known text", "%unknown%", "100%", "Known textx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line under test ends in CRLF, so a carriage return left in place would show up in
        // its last value. [Strings] follows the section that uses it, which shows that tokens do
        // not depend on the order of sections.
        const InfFile file = parsed(std::string(kVersion) + "[Section]\r\n" + c.line +
                                    "\r\n[Strings]\nknown=\"Known text\"\n");
        const std::vector<InfLine> lines = file.section("section");
        // Stops the case here when the count is wrong, as lines[0] is read next. For the continued
        // case it also shows that two physical lines became one.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].key, c.key);
        EXPECT_EQ(lines[0].values, c.values);
    }
}

TEST(InfFileTest, SectionsAreFoundWithoutRegardToCaseAndRepeatedOnesJoin) {
    // The mark stands right before a comment: were it not removed, it would remain as text outside
    // a section and the whole file would be refused. The signature is unquoted and in upper case
    // to try both freedoms.
    const InfFile file = parsed(
        "\xEF\xBB\xBF; a leading comment and a byte order mark\n"
        "[version]\nsignature=$CHICAGO$\nClass=Net\n"
        "[Models]\nA=x\n\n  ; blank lines and comments between\n[ Other ]\nB=y\n[MODELS]\nC=z\n"
        "[Empty]\n");
    EXPECT_TRUE(file.hasSection("VERSION"));
    EXPECT_TRUE(file.hasSection("other"));
    // A section with no lines still exists; only hasSection() tells it from an absent one, since
    // section() is empty for both.
    EXPECT_TRUE(file.hasSection("Empty"));
    EXPECT_TRUE(file.section("Empty").empty());
    EXPECT_FALSE(file.hasSection("Absent"));
    EXPECT_TRUE(file.section("Absent").empty());
    const std::vector<InfLine> models = file.section("models");
    // [Models] and [MODELS] join in file order, and the line of [ Other ] between them stays out.
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].key, "A");
    EXPECT_EQ(models[1].key, "C");
    EXPECT_EQ(file.value("Version", "CLASS"), "Net");
    EXPECT_EQ(file.value("Version", "Missing"), "");
    EXPECT_EQ(file.values("Other", "B"), Strings{"y"});
}

TEST(InfFileTest, RefusesWhatIsNoInfFile) {
    struct Case {
        const char* what;
        std::string text;
        int error;
    };
    // Texts with a NUL byte are built with an explicit length, since a string made from a plain
    // literal would end at that byte.
    const Case cases[] = {
        {"empty", "", EBADMSG},
        {"no version section", "[Models]\nA=x\n", EBADMSG},
        {"no signature", "[Version]\nClass=Net\n", EBADMSG},
        {"unknown signature", "[Version]\nSignature=$Linux$\n", EBADMSG},
        {"line before any section", "Stray=1\n" + std::string(kVersion), EBADMSG},
        {"unclosed section name", std::string(kVersion) + "[Models\nA=x\n", EBADMSG},
        {"empty section name", std::string(kVersion) + "[  ]\n", EBADMSG},
        {"unclosed quote", std::string(kVersion) + "[M]\nA=\"open\n", EBADMSG},
        {"NUL byte", std::string(kVersion) + std::string("[M]\nA=x\0y\n", 11), EBADMSG},
        {"UTF-16 text", std::string("\xFF\xFE[\0V\0", 6), EBADMSG},
        {"over-long line", std::string(kVersion) + "[M]\nA=" + std::string(kMaxInfLineLength, 'x'),
         EBADMSG},
        {"over-long continued line",
         std::string(kVersion) + "[M]\nA=" + std::string(kMaxInfLineLength / 2, 'x') + "\\\n" +
             std::string(kMaxInfLineLength / 2, 'x'),
         EBADMSG},
        {"too large", std::string(kVersion) + std::string(kMaxInfFileSize, '\n'), EFBIG},
    };
    // Each error starts at 0, so a refusal that forgot to set it would fail. In the continued case
    // neither half is too long: 2 + 2048 characters are joined with 2048 more, and 4098 exceeds
    // 4096. The oversized text is padded with blank lines, which only the size check can refuse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int error = 0;
        EXPECT_FALSE(InfFile::parse(c.text, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(InfFileTest, ReadsAFileAndSaysWhyItCannot) {
    const sentrim::testing::TemporaryDirectory directory("sentrim-inf");
    const std::string good = directory.file("good.inf");
    const std::string bad = directory.file("bad.inf");
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // file before read() opens it.
    std::ofstream(good) << kVersion << "[Models]\nA=x\n";
    std::ofstream(bad) << "[Models]\nA=x\n";

    errno = 0;
    const std::optional<InfFile> file = InfFile::read(good);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->value("Models", "A"), "x");
    // One failure from each stage: the open, the check of the file type, and the parser.
    const std::pair<std::string, int> failures[] = {
        {directory.file("missing.inf"), ENOENT},
        {directory.path(), EISDIR},
        {bad, EBADMSG},
    };
    for (const auto& [path, error] : failures) {
        SCOPED_TRACE(path);
        // Cleared so that the error of the case before cannot pass for this one's.
        errno = 0;
        EXPECT_FALSE(InfFile::read(path));
        EXPECT_EQ(errno, error);
    }
}

}  // namespace
}  // namespace sentrim::devfit
