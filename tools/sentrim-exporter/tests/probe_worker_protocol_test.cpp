#include "probe_worker_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace sentrim::exporter {
namespace {

TEST(ProbeWorkerProtocol, RequestsTravelWhole) {
    for (const std::string text : {"127.0.0.1:7077", "board7.example:1", "[::1]:9"}) {
        const auto target = parseProbeTarget(text);
        ASSERT_TRUE(target) << text;
        const std::string line = encodeProbeRequest(*target);
        ASSERT_TRUE(line.ends_with('\n'));
        const auto decoded = decodeProbeRequest(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(decoded) << line;
        EXPECT_EQ(decoded->host, target->host);
        EXPECT_EQ(decoded->port, target->port);
    }
    for (const std::string line : {"", "127.0.0.1", "127.0.0.1 0", "a b c", "0x7f000001 7077"}) {
        EXPECT_FALSE(decodeProbeRequest(line)) << line;
    }
}

TEST(ProbeWorkerProtocol, AnswersAreReadWhenWholeAndRefusedWhenMalformed) {
    const std::string page = "sentrim_up 1\n";
    const std::string answer = encodeProbeAnswer({"", page});
    ProbeOutcome outcome;
    // Every part of it is incomplete until the last byte.
    for (size_t size = 0; size < answer.size(); ++size) {
        EXPECT_EQ(decodeProbeAnswer(answer.substr(0, size), outcome), AnswerProgress::kIncomplete)
            << size;
    }
    ASSERT_EQ(decodeProbeAnswer(answer, outcome), AnswerProgress::kComplete);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.page, page);

    // A failure's line feeds cannot end the header early.
    ASSERT_EQ(decodeProbeAnswer(encodeProbeAnswer({"no\nsuch host", "x"}), outcome),
              AnswerProgress::kComplete);
    EXPECT_EQ(outcome.failure, "no such host");
    EXPECT_EQ(outcome.page, "x");

    const std::string malformed[] = {
        "1\nx",                // one count
        "a 1\nxy",             // not a number
        "-1 1\nxy",            // a sign
        "0 99999999999\n",     // a page too long
        "5000 0\n",            // a failure too long
        "0 1\nxy",             // more than it announced
        std::string(30, '1'),  // no header line in sight
    };
    for (const std::string& text : malformed) {
        EXPECT_EQ(decodeProbeAnswer(text, outcome), AnswerProgress::kMalformed) << text;
    }
}

}  // namespace
}  // namespace sentrim::exporter
