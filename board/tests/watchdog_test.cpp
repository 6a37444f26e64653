/*
 * Drives a two-stage countdown through time points computed from one fixed start, so no test waits
 * and the expected counts are exact. The parameterised part tries each configuration change on an
 * unlocked and on a locked watchdog. The other tests set preloads, enable, and then move the
 * watchdog with advance, ping or fireStageOne, reading the stage, the count and the status words
 * afterwards. Configuration has to come before lock, which refuses later changes, enabling
 * included. A stage that ends reports through the returned events, and its status flags stay until
 * they are cleared or the board resets, which only the time-out status outlives.
 */
#include "watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace sentrim::board {
namespace {

using namespace std::chrono_literals;
using Result = Watchdog::Result;
using Stage = Watchdog::Stage;

// The tests depend only on distances from this point, not on the date it stands for.
const Watchdog::TimePoint kStart{std::chrono::seconds{1'700'000'000}};

// One configuration change, the value it is given and what it must answer.
struct ConfigurationCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores, as GoogleTest demands.
    std::string name;
    // Holds a free function, a lambda or a pointer to a member function; std::function calls the
    // last on the watchdog passed as first argument.
    std::function<Result(Watchdog&, uint32_t)> change;
    uint32_t value;
    Result expected;
};

class WatchdogConfiguration : public ::testing::TestWithParam<ConfigurationCase> {};

// The lock is judged before the value: preload 0 answers kBadValue on the open watchdog but
// kLocked on the locked one.
TEST_P(WatchdogConfiguration, AcceptsItsValuesRefusesOthersAndFreezesWhenLocked) {
    const ConfigurationCase& c = GetParam();
    Watchdog watchdog;
    EXPECT_EQ(c.change(watchdog, c.value), c.expected);
    Watchdog locked;
    locked.lock();
    // Read after locking, so that the comparison covers the refused change alone and not the
    // effect of lock itself.
    const uint16_t before = locked.configurationWord();
    EXPECT_EQ(c.change(locked, c.value), Result::kLocked);
    EXPECT_EQ(locked.configurationWord(), before);
}

// Gives both stages the same value, so that a single number tests the limits of the pair.
Result preloads(Watchdog& w, uint32_t v) {
    return w.setPreloads(v, v);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WatchdogConfiguration,
    ::testing::Values(
        ConfigurationCase{"PreloadLowest", preloads, 1, Result::kDone},
        ConfigurationCase{"PreloadHighest", preloads, 0xFFFFF, Result::kDone},
        ConfigurationCase{"PreloadZero", preloads, 0, Result::kBadValue},
        ConfigurationCase{"PreloadOver20Bits", preloads, 0x100000, Result::kBadValue},
        ConfigurationCase{"SecondPreloadOver20Bits",
                          [](Watchdog& w, uint32_t v) { return w.setPreloads(10, v); }, 0x100000,
                          Result::kBadValue},
        ConfigurationCase{"Prescaler1kHz", &Watchdog::setPrescaler, 0, Result::kDone},
        ConfigurationCase{"Prescaler1MHz", &Watchdog::setPrescaler, 1, Result::kDone},
        ConfigurationCase{"PrescalerOther", &Watchdog::setPrescaler, 2, Result::kBadValue},
        ConfigurationCase{"ModeWatchdog", &Watchdog::setMode, 0, Result::kDone},
        ConfigurationCase{"ModeFreeRunning", &Watchdog::setMode, 1, Result::kDone},
        ConfigurationCase{"ModeOther", &Watchdog::setMode, 2, Result::kBadValue},
        ConfigurationCase{"OutputOff", &Watchdog::setOutputEnable, 0, Result::kDone},
        ConfigurationCase{"OutputOn", &Watchdog::setOutputEnable, 1, Result::kDone},
        ConfigurationCase{"OutputOther", &Watchdog::setOutputEnable, 2, Result::kBadValue},
        ConfigurationCase{"RoutingInterrupt", &Watchdog::setRouting, 0, Result::kDone},
        ConfigurationCase{"RoutingOne", &Watchdog::setRouting, 1, Result::kBadValue},
        ConfigurationCase{"RoutingSmi", &Watchdog::setRouting, 2, Result::kDone},
        ConfigurationCase{"RoutingNone", &Watchdog::setRouting, 3, Result::kDone},
        ConfigurationCase{"RoutingFour", &Watchdog::setRouting, 4, Result::kBadValue},
        ConfigurationCase{"RoutingSixteen", &Watchdog::setRouting, 16, Result::kBadValue},
        ConfigurationCase{"IrqLine15", &Watchdog::setIrqLine, 15, Result::kDone},
        ConfigurationCase{"IrqLine16", &Watchdog::setIrqLine, 16, Result::kBadValue},
        ConfigurationCase{"Enable", [](Watchdog& w, uint32_t) { return w.enable(kStart); }, 0,
                          Result::kDone},
        ConfigurationCase{"Disable", [](Watchdog& w, uint32_t) { return w.disable(); }, 0,
                          Result::kDone}),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) { return info.param.name; });

TEST(Watchdog, PowersUpStoppedWithItsDocumentedSettings) {
    Watchdog watchdog;
    EXPECT_EQ(watchdog.stage(), Stage::kStopped);
    EXPECT_EQ(watchdog.preload(1), 0xFFFFFu);
    EXPECT_EQ(watchdog.preload(2), 0xFFFFFu);
    // Stages are numbered from 1, so 0 and 3 name no stage and give no value instead of a default.
    EXPECT_EQ(watchdog.preload(0), std::nullopt);
    EXPECT_EQ(watchdog.preload(3), std::nullopt);
    EXPECT_EQ(watchdog.downCount(kStart), 0u);
    // Reboot output enabled, interrupt routing, line 0; no flags.
    EXPECT_EQ(watchdog.configurationWord(), 0x0004);
    EXPECT_EQ(watchdog.flagsWord(), 0);
}

TEST(Watchdog, StageOneCountsDownNotifiesAndStartsStageTwo) {
    Watchdog watchdog;
    // With the prescaler at its power-up setting a tick is 1 ms, so stage one lasts 1000 ms and
    // stage two 200 ms.
    ASSERT_EQ(watchdog.setPreloads(1000, 200), Result::kDone);
    ASSERT_EQ(watchdog.enable(kStart), Result::kDone);
    EXPECT_EQ(watchdog.stage(), Stage::kOne);
    EXPECT_EQ(watchdog.downCount(kStart), 1000u);
    EXPECT_EQ(watchdog.downCount(kStart + 250ms), 750u);
    // 0.999 ms remain here and are rounded up to 1, so the count does not show 0 while the stage
    // still runs. Asking for the count does not end a stage; that is left to advance.
    EXPECT_EQ(watchdog.downCount(kStart + 999ms + 1us), 1u);  // a started tick counts

    Watchdog::Events events = watchdog.advance(kStart + 999ms);
    EXPECT_EQ(events.notifications, 0u);
    EXPECT_EQ(watchdog.stage(), Stage::kOne);

    // The stage ends exactly when its 1000 ticks are over, not one tick later, and stage two is
    // loaded with its full 200 at that moment.
    events = watchdog.advance(kStart + 1000ms);
    EXPECT_EQ(events.notifications, 1u);
    EXPECT_EQ(watchdog.stage(), Stage::kTwo);
    EXPECT_TRUE(watchdog.stageOneStatus());
    EXPECT_EQ(watchdog.downCount(kStart + 1000ms), 200u);
    EXPECT_EQ(watchdog.stageWord(), 2);
}

TEST(Watchdog, StageTwoResetsTheBoardButTheTimeOutStatusSurvivesUntilCleared) {
    Watchdog watchdog;
    ASSERT_EQ(watchdog.setPreloads(100, 50), Result::kDone);
    ASSERT_EQ(watchdog.setMode(0), Result::kDone);
    watchdog.lock();
    watchdog.connectInterrupt();
    // Enabling counts as a configuration change, so a watchdog locked while stopped cannot be
    // started. The second watchdog is therefore enabled first and locked afterwards; the lock does
    // not stop its countdown.
    ASSERT_EQ(watchdog.enable(kStart), Result::kLocked);  // locked before it was started
    Watchdog running;
    ASSERT_EQ(running.setPreloads(100, 50), Result::kDone);
    ASSERT_EQ(running.enable(kStart), Result::kDone);
    running.lock();
    // Both stages end within one step.
    const Watchdog::Events events = running.advance(kStart + 10s);
    // The 10 s step is far longer than the 100 ms and 50 ms of the stages. The reset leaves the
    // watchdog stopped, so the rest of the step adds no further events.
    EXPECT_EQ(events.notifications, 1u);
    EXPECT_EQ(events.boardResets, 1u);
    // Power-up again: unlocked, default preloads, stopped; the time-out status is still set.
    EXPECT_EQ(running.stage(), Stage::kStopped);
    EXPECT_FALSE(running.locked());
    EXPECT_EQ(running.preload(1), 0xFFFFFu);
    // The reset clears the stage one status although that stage ended; only the time-out status is
    // carried over.
    EXPECT_FALSE(running.stageOneStatus());
    EXPECT_EQ(running.readTimeOutStatus(0), 1u);
    EXPECT_EQ(running.readTimeOutStatus(0), 1u);  // reading alone keeps it
    // The read returns the old value and clears it afterwards, so this call still gives 1 and the
    // next one 0.
    EXPECT_EQ(running.readTimeOutStatus(1), 1u);  // reading with selector 1 clears it
    EXPECT_EQ(running.readTimeOutStatus(0), 0u);
    EXPECT_EQ(running.readTimeOutStatus(2), std::nullopt);
}

TEST(Watchdog, WithTheOutputDisabledStageTwoStopsAndSoundsTheBuzzer) {
    Watchdog watchdog;
    ASSERT_EQ(watchdog.setPreloads(10, 10), Result::kDone);
    ASSERT_EQ(watchdog.setOutputEnable(0), Result::kDone);
    ASSERT_EQ(watchdog.enable(kStart), Result::kDone);
    // 10 ms for each stage: the step ends exactly at the end of stage two, which already counts as
    // timed out.
    const Watchdog::Events events = watchdog.advance(kStart + 20ms);
    EXPECT_EQ(events.boardResets, 0u);
    EXPECT_EQ(watchdog.stage(), Stage::kStopped);
    EXPECT_EQ(watchdog.flagsWord(), 0x7);  // stage one, time-out, buzzer
    watchdog.killBuzzer();
    // Only the buzzer's bit 0x4 goes, 0x7 becoming 0x3; the two status flags need their own
    // clearing reads.
    EXPECT_EQ(watchdog.flagsWord(), 0x3);
    EXPECT_EQ(watchdog.readStageOneStatus(1), 1u);
    EXPECT_EQ(watchdog.readStageOneStatus(0), 0u);
}

TEST(Watchdog, APingReloadsStageOneFromEitherStage) {
    Watchdog watchdog;
    ASSERT_EQ(watchdog.setPreloads(100, 100), Result::kDone);
    ASSERT_EQ(watchdog.enable(kStart), Result::kDone);
    // Loads 100 ms anew at 90 ms, which moves the end of stage one from 100 ms to 190 ms. At 150
    // ms, 40 are therefore left.
    watchdog.ping(kStart + 90ms);
    EXPECT_EQ(watchdog.advance(kStart + 150ms).notifications, 0u);
    EXPECT_EQ(watchdog.downCount(kStart + 150ms), 40u);
    EXPECT_EQ(watchdog.advance(kStart + 190ms).notifications, 1u);
    EXPECT_EQ(watchdog.stage(), Stage::kTwo);
    // 10 ms into stage two, the ping leads back to stage one with its full preload and so averts
    // the time-out.
    watchdog.ping(kStart + 200ms);
    EXPECT_EQ(watchdog.stage(), Stage::kOne);
    EXPECT_EQ(watchdog.downCount(kStart + 200ms), 100u);
    // A stopped watchdog stays stopped.
    ASSERT_EQ(watchdog.disable(), Result::kDone);
    watchdog.ping(kStart + 300ms);
    EXPECT_EQ(watchdog.stage(), Stage::kStopped);
}

TEST(Watchdog, FreeRunningRestartsStageOneAndCountsEveryEndOfALongStep) {
    Watchdog watchdog;
    // In this mode the end of stage one loads stage one again, so the 5 given for stage two does
    // not come into play.
    ASSERT_EQ(watchdog.setPreloads(1000, 5), Result::kDone);
    ASSERT_EQ(watchdog.setPrescaler(1), Result::kDone);  // 1000 us stages
    ASSERT_EQ(watchdog.setMode(1), Result::kDone);
    ASSERT_EQ(watchdog.enable(kStart), Result::kDone);
    EXPECT_EQ(watchdog.advance(kStart + 1ms).notifications, 1u);
    EXPECT_EQ(watchdog.stage(), Stage::kOne);
    // A year of stages, counted without running them one by one.
    const auto year = std::chrono::hours(24 * 365);
    // A year holds 31,536,000,000 stages of 1 ms, more than 32 bits can count, hence the 64-bit
    // comparison.
    EXPECT_EQ(watchdog.advance(kStart + 1ms + year).notifications,
              static_cast<uint64_t>(year / 1ms));
    // The stages stay aligned to their exact ends after the long step: 250 of 1000 ticks into the
    // current one, 750 are left.
    EXPECT_EQ(watchdog.downCount(kStart + 1ms + year + 250us), 750u);
    // Routed elsewhere, it still runs but raises no notification.
    ASSERT_EQ(watchdog.setRouting(3), Result::kDone);
    // Five stages end in this step and none notifies. Unlike preloads and prescaler, the routing
    // also applies to the stage that was already running.
    EXPECT_EQ(watchdog.advance(kStart + 1ms + year + 5ms).notifications, 0u);
}

TEST(Watchdog, ChangesApplyFromTheNextLoadOfAStage) {
    Watchdog watchdog;
    ASSERT_EQ(watchdog.setPreloads(100, 100), Result::kDone);
    ASSERT_EQ(watchdog.enable(kStart), Result::kDone);
    ASSERT_EQ(watchdog.setPreloads(500, 100), Result::kDone);
    ASSERT_EQ(watchdog.setPrescaler(1), Result::kDone);
    // The running stage keeps the preload and the tick it was loaded with: 100 ticks of 1 ms, half
    // of them gone.
    EXPECT_EQ(watchdog.downCount(kStart + 50ms), 50u);  // still in milliseconds
    watchdog.ping(kStart + 50ms);
    // The ping loads the stage again and takes over both changes, 500 ticks of 1 us, so 100 us
    // later 400 are left.
    EXPECT_EQ(watchdog.downCount(kStart + 50ms), 500u);
    EXPECT_EQ(watchdog.downCount(kStart + 50ms + 100us), 400u);
}

TEST(Watchdog, FiringStageOneEndsItNowAndOnlyWhenItRuns) {
    Watchdog watchdog;
    EXPECT_EQ(watchdog.fireStageOne(kStart), std::nullopt);
    // The longest preload, about 17 minutes at 1 ms a tick, so after one second stage one can only
    // end by being fired.
    ASSERT_EQ(watchdog.setPreloads(0xFFFFF, 300), Result::kDone);
    ASSERT_EQ(watchdog.enable(kStart), Result::kDone);
    const std::optional<Watchdog::Events> fired = watchdog.fireStageOne(kStart + 1s);
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->notifications, 1u);
    EXPECT_EQ(watchdog.stage(), Stage::kTwo);
    // Stage two counts from the moment of firing, not from the time at which stage one would have
    // ended.
    EXPECT_EQ(watchdog.downCount(kStart + 1s), 300u);
    EXPECT_EQ(watchdog.fireStageOne(kStart + 1s), std::nullopt);  // in stage two
}

TEST(Watchdog, TheConfigurationWordShowsEverySetting) {
    Watchdog watchdog;
    ASSERT_EQ(watchdog.setMode(1), Result::kDone);
    ASSERT_EQ(watchdog.setPrescaler(1), Result::kDone);
    ASSERT_EQ(watchdog.setOutputEnable(0), Result::kDone);
    ASSERT_EQ(watchdog.setRouting(3), Result::kDone);
    ASSERT_EQ(watchdog.setIrqLine(11), Result::kDone);
    // Enabling and the setters above must come before lock, which would refuse them.
    ASSERT_EQ(watchdog.enable(kStart), Result::kDone);
    watchdog.connectInterrupt();
    watchdog.lock();
    EXPECT_EQ(watchdog.configurationWord(), 0xB33B);
    EXPECT_EQ(watchdog.stageWord(), 1);
}

}  // namespace
}  // namespace sentrim::board
