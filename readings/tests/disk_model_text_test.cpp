#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk_model_text.h"

namespace {

using sentrim::readings::diskButtonMessage;
using sentrim::readings::diskModelText;

constexpr std::size_t kIdentifySize = 512;

// A 512-byte identify block whose model field holds `model` (at most 40 characters, the rest of
// the field filled with `pad`) in the drive's byte order: the first character of each pair in the
// high byte of its little-endian word. Every byte outside the field is 'X', so a text that reaches
// past the field shows it.
std::vector<uint8_t> identifyWithModel(const std::string& model, char pad = ' ') {
    std::vector<uint8_t> block(kIdentifySize, 'X');
    std::string field = model;
    field.resize(40, pad);
    for (std::size_t i = 0; i < 40; i += 2) {
        block[54 + i] = static_cast<uint8_t>(field[i + 1]);
        block[54 + i + 1] = static_cast<uint8_t>(field[i]);
    }
    return block;
}

TEST(DiskModelText, TakesTheModelFieldUpToTheFirstSpacePair) {
    struct Case {
        const char* name;
        std::vector<uint8_t> identify;
        std::string text;
        std::string message;
    };
    std::vector<uint8_t> readingOrder(kIdentifySize, 0);
    readingOrder[54] = 'T';  // low byte of word 27: the second character
    readingOrder[55] = 'S';
    readingOrder[56] = '3';
    readingOrder[57] = '8';
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./";
    const std::string withZero = std::string("ABCDE") + '\0' + "FGH";

    const Case cases[] = {
        {"padded model keeps one space", identifyWithModel("ST380011A"), "ST380011A ",
         "ST380011A "},
        {"even-length model", identifyWithModel("WDC WD800JB-00JJC0"), "WDC WD800JB-00JJC0",
         "WDC WD800JB-00JJC0"},
        {"space pair at characters 2-3", identifyWithModel("AB  CDEFGH"), "AB", "AB"},
        {"two spaces across a pair boundary do not end it", identifyWithModel("A B  C"), "A B  C",
         "A B  C"},
        {"40 characters without a space pair", identifyWithModel(forty), forty, forty},
        {"each word's high byte comes first", readingOrder, "ST83", "ST83"},
        {"ends at the first zero byte", identifyWithModel(withZero), "ABCDE", "ABCDE"},
        {"zero padding", identifyWithModel("MAXTOR", '\0'), "MAXTOR", "MAXTOR"},
        {"blank model", identifyWithModel(""), "", "Unknown Disk"},
        {"block of zeros", std::vector<uint8_t>(kIdentifySize, 0), "", "Unknown Disk"},
        {"shorter than the model field", std::vector<uint8_t>(93, 'A'), "", "Unknown Disk"},
        {"empty block", {}, "", "Unknown Disk"},
        {"just long enough", std::vector<uint8_t>(94, 'A'), std::string(40, 'A'),
         std::string(40, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diskModelText(c.identify), c.text);
        EXPECT_EQ(diskButtonMessage(c.identify), c.message);
    }
}

}  // namespace
