// The client's answer-kind table: which codes wake which caller, and which wake none.
#include <gtest/gtest.h>

#include <map>

#include "sentrim/snt/answer_kinds.h"
#include "sentrim/snt/protocol_codes.h"

namespace {

using namespace sentrim::snt::protocol;

// Samples both answer forms of each kind. Adding 0x10000 to the request 0x20002 gives the answer
// 0x30002, and adding 0x210000 to 0x20003 gives the failure answer 0x230003; both must lead to
// Temperature, because a waiting caller has to be woken by failure as well as success.
TEST(AnswerKinds, AnswersAndFailureAnswersMapToTheirKind) {
    struct Case {
        uint32_t code;
        std::optional<AnswerKind> kind;
    };
    const Case cases[] = {
        {0x30002, AnswerKind::Temperature},
        {0x230003, AnswerKind::Temperature},
        {0x3000B, AnswerKind::Voltage},
        {0x230014, AnswerKind::Voltage},
        {0x30004, AnswerKind::FanSpeed},
        {0x230007, AnswerKind::FanSpeed},
        {0x130002, AnswerKind::TemperatureThresholdRead},
        {0x330003, AnswerKind::TemperatureThresholdRead},
        {0x130007, AnswerKind::FanThresholdRead},
        {0x330004, AnswerKind::FanThresholdRead},
        {0x13000B, AnswerKind::VoltageThresholdRead},
        {0x330014, AnswerKind::VoltageThresholdRead},
        {0x450000, AnswerKind::EventSubscription},
        {0x650000, AnswerKind::EventSubscription},
        {0x30001, AnswerKind::SystemInfo},
        {0x230001, AnswerKind::SystemInfo},
        {0x3000A, AnswerKind::ErrorLog},
        {0x23000A, AnswerKind::ErrorLog},
        {0x150002, AnswerKind::TemperatureThresholdWrite},
        {0x350003, AnswerKind::TemperatureThresholdWrite},
        {0x15000B, AnswerKind::VoltageThresholdWrite},
        {0x350014, AnswerKind::VoltageThresholdWrite},
        {0x150004, AnswerKind::FanThresholdWrite},
        {0x350007, AnswerKind::FanThresholdWrite},
        {0x150009, AnswerKind::WatchdogWrite},
        {0x350009, AnswerKind::WatchdogWrite},
        {0x150008, AnswerKind::ParameterWrite},
        {0x150015, AnswerKind::ParameterWrite},
        {0x350016, AnswerKind::ParameterWrite},
        // No kind: requests, events, answers to requests that do not exist, stray codes.
        {0x00000000, std::nullopt},
        {0x20002, std::nullopt},
        {0x140009, std::nullopt},
        {0x440000, std::nullopt},
        {0x420000, std::nullopt},
        {0x400000, std::nullopt},
        {0x600000, std::nullopt},
        {0x430000, std::nullopt},
        {0x30008, std::nullopt},
        {0x30009, std::nullopt},
        {0x130001, std::nullopt},
        {0x13000A, std::nullopt},
        {0x150001, std::nullopt},
        {0x15000A, std::nullopt},
        {0x230008, std::nullopt},
        {0x330009, std::nullopt},
        {0x30000, std::nullopt},
        {0x30017, std::nullopt},
        {0x50010, std::nullopt},
        {0x1030010, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the code in hex to a failure message, since the loop would otherwise not show which
        // row failed.
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_EQ(answerKind(c.code), c.kind);
    }
}

// Sweeps 6 groups of 65536 codes, so a code wrongly given a kind is caught even if the sample
// table above does not list it.
TEST(AnswerKinds, EachKindHasExactlyItsCodesAndFailuresCarryTheFailureBit) {
    // How many answer codes wake each kind, counting every code with an item number from the
    // whole 16-bit range in every answer group.
    std::map<AnswerKind, int> counts;
    // Counts the subset of codes that carry the failure bit, for the half-and-half check at the
    // end.
    std::map<AnswerKind, int> failures;
    // The three request groups 0x20000, 0x120000 and 0x140000, each plus 0x10000 for the answer
    // and plus 0x210000 for the failure answer.
    for (uint32_t group : {0x30000u, 0x230000u, 0x130000u, 0x330000u, 0x150000u, 0x350000u}) {
        for (uint32_t item = 0; item <= 0xFFFF; ++item) {
            if (const std::optional<AnswerKind> kind = answerKind(group | item)) {
                // A kind seen for the first time starts at zero, so only kinds that own at least
                // one code get an entry.
                ++counts[*kind];
                failures[*kind] += isFailureAnswer(group | item) ? 1 : 0;
            }
        }
    }
    // The subscription pair lies in groups 0x450000 and 0x650000, outside the sweep, and is added
    // by hand. The dereference relies on both codes having a kind.
    ++counts[*answerKind(kSubscriptionAnswer)];
    ++counts[*answerKind(kSubscriptionFailure)];
    failures[AnswerKind::EventSubscription] += isFailureAnswer(kSubscriptionFailure) ? 1 : 0;
    EXPECT_FALSE(isFailureAnswer(kSubscriptionAnswer));

    // Each number is the items of the kind times two, for answer and failure answer. Voltage has
    // the ten items 0x0B to 0x14, hence 20; the board parameters are 0x08, 0x15 and 0x16, hence 6.
    const std::map<AnswerKind, int> expected{
        {AnswerKind::Temperature, 4},
        {AnswerKind::Voltage, 20},
        {AnswerKind::FanSpeed, 8},
        {AnswerKind::TemperatureThresholdRead, 4},
        {AnswerKind::FanThresholdRead, 8},
        {AnswerKind::VoltageThresholdRead, 20},
        {AnswerKind::EventSubscription, 2},
        {AnswerKind::SystemInfo, 2},
        {AnswerKind::ErrorLog, 2},
        {AnswerKind::TemperatureThresholdWrite, 4},
        {AnswerKind::VoltageThresholdWrite, 20},
        {AnswerKind::FanThresholdWrite, 8},
        {AnswerKind::WatchdogWrite, 2},
        {AnswerKind::ParameterWrite, 6},
    };
    // Map equality compares keys as well as counts, so a missing kind fails just like a wrong
    // number.
    EXPECT_EQ(counts, expected);
    // Ties the constant to the kinds that really own codes; a new kind needs its row here and a
    // higher kAnswerKindCount.
    EXPECT_EQ(counts.size(), kAnswerKindCount);
    for (const auto& [kind, count] : counts) {
        EXPECT_EQ(failures[kind] * 2, count) << static_cast<int>(kind);
    }
}

}  // namespace
