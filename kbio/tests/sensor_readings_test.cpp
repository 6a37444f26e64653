// The processor reading's priming on a scripted driver: what a priming request that fails puts in
// the history.
#include "sensor_readings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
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

}  // namespace
}  // namespace sentrim::kbio
