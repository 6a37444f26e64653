// The processor reading's priming on a scripted driver: what a priming request that fails puts in
// the history.
#include "sensor_readings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "kbio_api.h"
#include "process_state.h"
#include "scripted_driver.h"

namespace sentrim::kbio {
namespace {

using test_support::ScriptedDriver;

TEST(ProcessorPriming, AFailedPrimingRequestRepeatsTheReadingThatStartedIt) {
    enum class Priming { kAnswers70, kRefused, kShortReply };
    struct Case {
        const char* name;
        Priming priming;
        int32_t average;  // with the first reading 40 and the offset 0
    };
    // Answered priming: 29 slots of 70 and the first reading's 40 in the heaviest slot give
    // (0.4 * 700 + 1.0 * 700 + 1.6 * (9 * 70 + 40)) / 30 = 68.4. A failed one counts as 40.
    const Case cases[] = {
        {"answered", Priming::kAnswers70, 68},
        {"refused", Priming::kRefused, 40},
        {"a reply too short for a word", Priming::kShortReply, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int thermalReads = 0;
        ScriptedDriver driver([&](uint32_t code, std::span<const uint8_t>,
                                  std::span<uint8_t> output) -> DeviceResult {
            if (code == IOCTL_KBIO_READ_CMOS) {
                return ScriptedDriver::reply(std::vector<uint8_t>{0, 0, 0, 0}, output);
            }
            if (thermalReads++ == 0) {
                return ScriptedDriver::reply(std::vector<uint8_t>{40, 0, 0, 0}, output);
            }
            switch (c.priming) {
                case Priming::kAnswers70:
                    return ScriptedDriver::reply(std::vector<uint8_t>{70, 0, 0, 0}, output);
                case Priming::kRefused:
                    return {false, 0, EIO};
                case Priming::kShortReply:
                    return ScriptedDriver::reply(std::vector<uint8_t>{70}, output);
            }
            return {false, 0, EINVAL};
        });
        ProcessState state(driver);
        const Answer answer = readThermal(state, 1);
        EXPECT_EQ(answer.outcome, Outcome::kDone);
        EXPECT_EQ(answer.value, c.average);
        EXPECT_EQ(driver.count(IOCTL_KBIO_READ_THERMAL), 31u);
        for (const auto& request : driver.received()) {
            if (request.code == IOCTL_KBIO_READ_THERMAL) {
                EXPECT_EQ(request.input, (std::vector<uint8_t>{1, 0, 0, 0}));
            }
        }
    }
}

TEST(ProcessorReading, ItsCmosBytesAndItsPrimingTravelTogetherAfterTheReading) {
    // CMOS 0x85 bit 0 is the processor-hot flag, 0x7C the offset (-4: two degrees more).
    struct Case {
        const char* name;
        uint8_t hotFlags;
        uint8_t offset;
        int32_t secondReading;  // the thermal word of the second reading
    };
    // All 30 slots hold 40 after the first reading; the second pushes 52 into the heaviest slot:
    // 40 + 1.6 * 12 / 30 = 40.64, plus the offset's half.
    const Case cases[] = {
        {"clear", 0x00, 0x00, 40},
        {"offset -4", 0x00, 0xFC, 42},
        {"hot, offset -4", 0x01, 0xFC, static_cast<int32_t>(0x80000000u | 42u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int thermalReads = 0;
        ScriptedDriver driver([&](uint32_t code, std::span<const uint8_t> input,
                                  std::span<uint8_t> output) -> DeviceResult {
            if (code == IOCTL_KBIO_READ_CMOS) {
                const uint8_t byte = input[0] == 0x85 ? c.hotFlags : c.offset;
                return ScriptedDriver::reply(std::vector<uint8_t>{byte, 0, 0, 0}, output);
            }
            const uint8_t celsius = thermalReads++ <= 30 ? 40 : 52;
            return ScriptedDriver::reply(std::vector<uint8_t>{celsius, 0, 0, 0}, output);
        });
        ProcessState state(driver);
        EXPECT_EQ(readThermal(state, 1).outcome, Outcome::kDone);
        const Answer second = readThermal(state, 1);
        EXPECT_EQ(second.outcome, Outcome::kDone);
        EXPECT_EQ(second.value, c.secondReading);

        // Each reading is one round trip alone and one for what it needs after it: the first
        // with its thirty priming requests, the second without.
        struct Sent {
            uint32_t code;
            uint8_t firstInputByte;
            size_t roundTrip;
            bool operator==(const Sent&) const = default;
        };
        std::vector<Sent> expected = {{IOCTL_KBIO_READ_THERMAL, 1, 1},
                                      {IOCTL_KBIO_READ_CMOS, 0x85, 2},
                                      {IOCTL_KBIO_READ_CMOS, 0x7C, 2}};
        expected.insert(expected.end(), 30, Sent{IOCTL_KBIO_READ_THERMAL, 1, 2});
        expected.insert(expected.end(), {{IOCTL_KBIO_READ_THERMAL, 1, 3},
                                         {IOCTL_KBIO_READ_CMOS, 0x85, 4},
                                         {IOCTL_KBIO_READ_CMOS, 0x7C, 4}});
        std::vector<Sent> sent;
        for (const auto& request : driver.received()) {
            sent.push_back({request.code, request.input.at(0), request.roundTrip});
        }
        EXPECT_EQ(sent, expected);
    }
}

// Fans and rails read together give what they give read one by one, from the same requests in
// the same order. A negative rail's reference decides whether the rail is asked, so it ends a
// round trip: three for two negative rails, two when their references fail.
TEST(FansAndRails, ReadTogetherAsReadOneByOne) {
    constexpr uint32_t kReference = 16;
    struct Case {
        const char* name;
        std::optional<uint32_t> refusedFan;  // this driver fan's request fails
        std::optional<uint32_t> reference;   // the reference's answer; none: refused
        std::optional<uint32_t> shortRail;   // this rail answers two bytes
        size_t roundTrips;
    };
    const Case cases[] = {
        {"every request answered", std::nullopt, 192, std::nullopt, 3},
        {"a fan refused, a rail too short", 1, 192, 4, 3},
        {"the reference refused", std::nullopt, std::nullopt, std::nullopt, 2},
        {"the reference reads as failed", std::nullopt, 0xFFFFFFFF, std::nullopt, 2},
    };
    const SensorQuery::Kind fan = SensorQuery::Kind::kFan;
    const SensorQuery::Kind rail = SensorQuery::Kind::kVoltage;
    std::vector<SensorQuery> panel;
    for (const auto& [kind, number] :
         std::vector<std::pair<SensorQuery::Kind, int32_t>>{{fan, 0},
                                                            {fan, 2},
                                                            {rail, 1},
                                                            {rail, 2},
                                                            {rail, 4},
                                                            {fan, 4},
                                                            {rail, 128},
                                                            {rail, 8}}) {
        SensorQuery query;
        query.kind = kind;
        query.number = number;
        panel.push_back(query);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = [&c](uint32_t code, std::span<const uint8_t> input,
                                 std::span<uint8_t> output) -> DeviceResult {
            const uint32_t number = input[0] | (input[1] << 8);
            if (code == IOCTL_KBIO_READ_FAN) {
                if (c.refusedFan == number) {
                    return {false, 0, EIO};
                }
                const std::vector<uint8_t> count = {number == 4 ? uint8_t{0xFF} : uint8_t{0x90},
                                                    number == 4 ? uint8_t{0xFF} : uint8_t{0x01}, 0,
                                                    0};
                return ScriptedDriver::reply(count, output);
            }
            if (number == kReference) {
                if (!c.reference) {
                    return {false, 0, EIO};
                }
                const uint32_t value = *c.reference;
                return ScriptedDriver::reply(
                    std::vector<uint8_t>{
                        static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)},
                    output);
            }
            if (c.shortRail == number) {
                return ScriptedDriver::reply(std::vector<uint8_t>{200, 0}, output);
            }
            return ScriptedDriver::reply(
                std::vector<uint8_t>{static_cast<uint8_t>(100 + number), 0, 0, 0}, output);
        };

        ScriptedDriver oneByOne(script);
        ProcessState alone(oneByOne);
        std::vector<SensorQuery> expected = panel;
        for (SensorQuery& query : expected) {
            query.answer = query.kind == fan
                               ? readFanSpeed(alone, query.number, query.value, query.status)
                               : readVoltage(alone, query.number, query.value);
        }
        ScriptedDriver together(script);
        ProcessState batched(together);
        std::vector<SensorQuery> queries = panel;
        readFansAndRails(batched, queries);

        for (size_t i = 0; i < panel.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(queries[i].answer.outcome, expected[i].answer.outcome);
            EXPECT_EQ(queries[i].answer.value, expected[i].answer.value);
            EXPECT_EQ(queries[i].answer.error, expected[i].answer.error);
            EXPECT_EQ(queries[i].value, expected[i].value);
            EXPECT_EQ(queries[i].status, expected[i].status);
        }
        EXPECT_EQ(batched.voltageReference.load(), alone.voltageReference.load());
        ASSERT_EQ(together.received().size(), oneByOne.received().size());
        for (size_t i = 0; i < together.received().size(); ++i) {
            EXPECT_EQ(together.received()[i].code, oneByOne.received()[i].code) << i;
            EXPECT_EQ(together.received()[i].input, oneByOne.received()[i].input) << i;
        }
        EXPECT_EQ(together.roundTrips(), c.roundTrips);
    }
}

}  // namespace
}  // namespace sentrim::kbio
