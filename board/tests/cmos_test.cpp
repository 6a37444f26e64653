// Unit tests of the CMOS model: the real-time clock from an injected clock, the update-in-progress
// window, time writes through the clock offset, the SET bit, both RAM banks and the snapshot.
#include "cmos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace sentrim::board {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using TimePoint = std::chrono::system_clock::time_point;

// A UTC wall-clock time.
TimePoint utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    // `sys_days` counts in UTC whatever TZ says, so injected times stay the same when a test
    // changes the zone.
    const std::chrono::sys_days day{std::chrono::year{y} / std::chrono::month{mo} /
                                    std::chrono::day{d}};
    return TimePoint{day} + hours{h} + minutes{mi} + seconds{s};
}

// Sets TZ for one test and puts the previous value back afterwards.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            // The value is copied because the pointer from `getenv` may no longer be valid after
            // `setenv`.
            old_ = old;
        }
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ now; without it, local time conversion may go on
        // using the old zone.
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            // An unset TZ means the system's default zone and an empty one means UTC, so a
            // variable that was not there is removed instead of being set to an empty string.
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Empty when TZ was not set before.
    std::optional<std::string> old_;
};

// A clock that stands still until the test moves it.
struct FakeClock {
    TimePoint now;
    WallClock fn() {
        // The function reads `now` through this object, so later changes reach the `Cmos` that
        // holds it. The `FakeClock` must therefore outlive that `Cmos` and stay where it is.
        return [this] { return now; };
    }
};

// The order is the one used by all the expected byte lists here: seconds, minutes, hours, weekday,
// day, month, year, century.
constexpr uint8_t kClockRegisters[] = {Cmos::kSeconds, Cmos::kMinutes,    Cmos::kHours,
                                       Cmos::kWeekday, Cmos::kDayOfMonth, Cmos::kMonth,
                                       Cmos::kYear,    Cmos::kCentury};

// The order of the members matters: the zone is set before the clock registers are read, and
// `clock_` exists before `cmos_` takes a function that points into it. They are destroyed in
// reverse, so the old zone comes back last.
class CmosTest : public ::testing::Test {
  protected:
    ScopedTimeZone tz_{"UTC"};
    // Half a second past the boundary is far from the update window, so register A reads 0x26
    // unless a test moves the clock.
    FakeClock clock_{utc(2024, 3, 9, 15, 4, 5) + microseconds{500'000}};  // a Saturday
    Cmos cmos_{clock_.fn()};

    std::vector<uint8_t> clockBytes() {
        std::vector<uint8_t> bytes;
        for (uint8_t index : kClockRegisters) {
            bytes.push_back(cmos_.readStandard(index));
        }
        return bytes;
    }
};

// --- Reading the clock -------------------------------------------------------------------

struct RtcCase {
    const char* name;
    TimePoint time;
    // Bit 0x02 selects 24-hour form and bit 0x04 binary instead of BCD. In 12-hour form bit 0x80
    // of the hours marks PM.
    uint8_t registerB;
    // seconds, minutes, hours, weekday, day, month, year, century
    std::vector<uint8_t> expected;
};

TEST_F(CmosTest, ClockRegistersFollowTheInjectedClock) {
    // The hours show the encoding best: 15:00 is 0x15 in BCD, 15 in binary and 0x83 in 12-hour
    // form (3 plus 0x80). Midnight is 12 without the PM bit, noon is 12 with it (0x8C in binary),
    // and 23:00 is 0x91. Weekdays run from 1 for Sunday to 7 for Saturday. Year and century are
    // separate bytes, so 2101 reads as 1 and 21.
    const RtcCase cases[] = {
        {"bcd 24h",
         utc(2024, 3, 9, 15, 4, 5),
         0x02,
         {0x05, 0x04, 0x15, 0x07, 0x09, 0x03, 0x24, 0x20}},
        {"binary 24h", utc(2024, 3, 9, 15, 4, 5), 0x06, {5, 4, 15, 7, 9, 3, 24, 20}},
        {"bcd 12h pm",
         utc(2024, 3, 9, 15, 4, 5),
         0x00,
         {0x05, 0x04, 0x83, 0x07, 0x09, 0x03, 0x24, 0x20}},
        {"binary 12h pm", utc(2024, 3, 9, 15, 4, 5), 0x04, {5, 4, 0x83, 7, 9, 3, 24, 20}},
        {"bcd 12h midnight",
         utc(2000, 1, 1, 0, 0, 0),
         0x00,
         {0x00, 0x00, 0x12, 0x07, 0x01, 0x01, 0x00, 0x20}},
        {"binary 12h noon", utc(2000, 1, 1, 12, 30, 0), 0x04, {0, 30, 0x8C, 7, 1, 1, 0, 20}},
        {"bcd 12h 11 am",
         utc(2000, 1, 1, 11, 59, 59),
         0x00,
         {0x59, 0x59, 0x11, 0x07, 0x01, 0x01, 0x00, 0x20}},
        {"bcd 12h 11 pm",
         utc(2000, 1, 1, 23, 0, 0),
         0x00,
         {0x00, 0x00, 0x91, 0x07, 0x01, 0x01, 0x00, 0x20}},
        {"last second of 1999",
         utc(1999, 12, 31, 23, 59, 59),
         0x02,
         {0x59, 0x59, 0x23, 0x06, 0x31, 0x12, 0x99, 0x19}},
        {"sunday",
         utc(2023, 1, 1, 8, 0, 0),
         0x02,
         {0x00, 0x00, 0x08, 0x01, 0x01, 0x01, 0x23, 0x20}},
        {"leap day",
         utc(2024, 2, 29, 1, 2, 3),
         0x02,
         {0x03, 0x02, 0x01, 0x05, 0x29, 0x02, 0x24, 0x20}},
        {"past 2038",
         utc(2038, 1, 19, 3, 14, 8),
         0x02,
         {0x08, 0x14, 0x03, 0x03, 0x19, 0x01, 0x38, 0x20}},
        {"next century", utc(2101, 6, 30, 18, 45, 10), 0x06, {10, 45, 18, 5, 30, 6, 1, 21}},
    };
    for (const RtcCase& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.now = c.time;
        // All cases share one `cmos_` and the format persists, so each case sets its own before
        // reading.
        cmos_.writeStandard(Cmos::kRegisterB, c.registerB);
        EXPECT_EQ(clockBytes(), c.expected);
    }
}

TEST_F(CmosTest, ClockIsBrokenDownAsLocalTime) {
    // Nested inside the fixture's UTC setting and undone first, so the fixture then restores the
    // zone that was there before the test.
    ScopedTimeZone fiveHoursWest{"XST5"};  // POSIX form: local time = UTC - 5 h, no DST
    clock_.now = utc(2024, 3, 9, 2, 30, 0);
    // 2024-03-08 21:30:00 local, a Friday.
    EXPECT_EQ(clockBytes(), (std::vector<uint8_t>{0x00, 0x30, 0x21, 0x06, 0x08, 0x03, 0x24, 0x20}));
}

TEST_F(CmosTest, ClockRunsWithTheInjectedClock) {
    EXPECT_EQ(cmos_.readStandard(Cmos::kSeconds), 0x05);
    // 15:04:05 plus 56 seconds is 15:05:01, so the carry into the minutes is covered as well.
    clock_.now += seconds{56};
    EXPECT_EQ(cmos_.readStandard(Cmos::kSeconds), 0x01);
    EXPECT_EQ(cmos_.readStandard(Cmos::kMinutes), 0x05);
}

TEST_F(CmosTest, ClockBeforeTheEpochUsesWholeSecondsTowardsThePast) {
    // This is one millisecond before the epoch. Dropping the fraction toward zero would give
    // 00:00:00 on 1 January 1970; rounding down keeps 23:59:59 on the day before.
    clock_.now = utc(1969, 12, 31, 23, 59, 59) + microseconds{999'000};
    EXPECT_EQ(clockBytes(), (std::vector<uint8_t>{0x59, 0x59, 0x23, 0x04, 0x31, 0x12, 0x69, 0x19}));
}

// --- Register A: update in progress --------------------------------------------------------

TEST_F(CmosTest, UpdateInProgressWindowAroundEachSecondBoundary) {
    struct UipCase {
        int64_t microsIntoSecond;
        bool set;
    };
    // The bit is set for the last 244 microseconds of a second (999,756 to 999,999) and the first
    // 1,984 of the next (0 to 1,983). The cases sit on both sides of each edge, so a comparison
    // that is off by one fails.
    const UipCase cases[] = {
        {0, true},        {1'000, true},    {1'983, true},   {1'984, false},  {1'985, false},
        {500'000, false}, {999'755, false}, {999'756, true}, {999'757, true}, {999'999, true},
    };
    for (const UipCase& c : cases) {
        SCOPED_TRACE(c.microsIntoSecond);
        clock_.now = utc(2024, 3, 9, 15, 4, 5) + microseconds{c.microsIntoSecond};
        EXPECT_EQ(cmos_.updateInProgress(), c.set);
        // 0xA6 is the stored 0x26 with the update bit 0x80 added.
        EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), c.set ? 0xA6 : 0x26);
    }
}

TEST_F(CmosTest, UpdateInProgressUsesNanosecondsOfTheClock) {
    // Both times lie one nanosecond before an edge. Rounding to the nearest microsecond would give
    // 999,756 and 1,984 and turn both answers round.
    clock_.now = utc(2024, 3, 9, 15, 4, 5) + std::chrono::nanoseconds{999'755'999};
    EXPECT_FALSE(cmos_.updateInProgress());
    clock_.now = utc(2024, 3, 9, 15, 4, 5) + std::chrono::nanoseconds{1'983'999};
    EXPECT_TRUE(cmos_.updateInProgress());
}

TEST_F(CmosTest, UpdateInProgressIsClearWhileSetIsHeld) {
    // The time lies inside the window, so only the SET bit (0x80 in register B) can explain the
    // clear reading. The clock does not move, and the bit is back once SET is released.
    clock_.now = utc(2024, 3, 9, 15, 4, 5) + microseconds{100};
    EXPECT_TRUE(cmos_.updateInProgress());
    cmos_.writeStandard(Cmos::kRegisterB, 0x82);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), 0x26);
    cmos_.writeStandard(Cmos::kRegisterB, 0x02);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), 0xA6);
}

TEST_F(CmosTest, RegisterALowBitsAreWritableAndUipIsNot) {
    // Bit 7 is worked out from the clock at each read. At half a second 0xFF reads back as 0x7F,
    // and a written 0x80 leaves just the zero low bits; on the whole second the same register
    // reads 0x80.
    cmos_.writeStandard(Cmos::kRegisterA, 0xFF);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), 0x7F);
    cmos_.writeStandard(Cmos::kRegisterA, 0x80);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), 0x00);
    clock_.now = utc(2024, 3, 9, 15, 4, 6);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), 0x80);
}

// --- Registers B, C, D ---------------------------------------------------------------------

TEST_F(CmosTest, PowerUpRegisters) {
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), 0x26);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterB), 0x02);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterC), 0x00);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterD), 0x80);
    EXPECT_EQ(cmos_.clockOffsetSeconds(), 0);
}

TEST_F(CmosTest, RegisterDIsReadOnly) {
    for (uint8_t value : {0x00, 0x7F, 0xFF}) {
        cmos_.writeStandard(Cmos::kRegisterD, value);
        EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterD), 0x80);
    }
}

TEST_F(CmosTest, RegisterCReadsZero) {
    cmos_.writeStandard(Cmos::kRegisterC, 0xFF);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterC), 0x00);
}

TEST_F(CmosTest, RegisterBStoresItsBits) {
    // 0x7F holds every bit but SET, so the clock keeps running.
    cmos_.writeStandard(Cmos::kRegisterB, 0x7F);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterB), 0x7F);
}

TEST_F(CmosTest, WritingSetClearsTheUpdateInterruptEnable) {
    // 0x92 is SET, 0x10 and the 24-hour bit; the 0x10 is dropped. Without SET, as in the 0x7F
    // write above, that bit is kept.
    cmos_.writeStandard(Cmos::kRegisterB, 0x92);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterB), 0x82);
}

// --- Writing the clock ---------------------------------------------------------------------

struct WriteCase {
    const char* name;
    uint8_t registerB;
    uint8_t index;
    uint8_t value;
    TimePoint expected;  // the RTC time right after the write
};

// A write to a running clock changes no stored time, only the offset between the injected clock
// and the RTC. Minutes from 04 to 30 make it +1,560 seconds. Century 19 moves 2024 to 1924, which
// is 36,525 days or -3,155,760,000 seconds, so the offset needs more than 32 bits.
TEST_F(CmosTest, WritingAClockRegisterMovesTheOffset) {
    const TimePoint base = utc(2024, 3, 9, 15, 4, 5);
    const WriteCase cases[] = {
        {"seconds", 0x02, Cmos::kSeconds, 0x00, utc(2024, 3, 9, 15, 4, 0)},
        {"minutes", 0x02, Cmos::kMinutes, 0x30, utc(2024, 3, 9, 15, 30, 5)},
        {"minutes binary", 0x06, Cmos::kMinutes, 45, utc(2024, 3, 9, 15, 45, 5)},
        {"hours 24h", 0x02, Cmos::kHours, 0x16, utc(2024, 3, 9, 16, 4, 5)},
        {"hours 12h 1 pm", 0x00, Cmos::kHours, 0x81, utc(2024, 3, 9, 13, 4, 5)},
        {"hours 12h 12 am", 0x00, Cmos::kHours, 0x12, utc(2024, 3, 9, 0, 4, 5)},
        {"hours 12h 12 pm", 0x00, Cmos::kHours, 0x92, utc(2024, 3, 9, 12, 4, 5)},
        {"hours 12h binary 11 am", 0x04, Cmos::kHours, 11, utc(2024, 3, 9, 11, 4, 5)},
        {"day", 0x02, Cmos::kDayOfMonth, 0x10, utc(2024, 3, 10, 15, 4, 5)},
        {"month", 0x02, Cmos::kMonth, 0x04, utc(2024, 4, 9, 15, 4, 5)},
        {"year", 0x02, Cmos::kYear, 0x25, utc(2025, 3, 9, 15, 4, 5)},
        {"year binary", 0x06, Cmos::kYear, 99, utc(2099, 3, 9, 15, 4, 5)},
        {"century", 0x02, Cmos::kCentury, 0x19, utc(1924, 3, 9, 15, 4, 5)},
        {"day 31", 0x02, Cmos::kDayOfMonth, 0x31, utc(2024, 3, 31, 15, 4, 5)},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the offset left by the previous case; otherwise the next write would start from a
        // shifted time.
        cmos_.reset();
        clock_.now = base;
        // Register B goes first because it decides how the value is decoded: 0x12 in the hours is
        // midnight in 12-hour BCD.
        cmos_.writeStandard(Cmos::kRegisterB, c.registerB);
        cmos_.writeStandard(c.index, c.value);
        const auto expectedOffset = std::chrono::duration_cast<seconds>(c.expected - base);
        EXPECT_EQ(cmos_.clockOffsetSeconds(), expectedOffset.count());
        EXPECT_EQ(cmos_.readStandard(c.index), c.value);
    }
}

TEST_F(CmosTest, OtherFieldsKeepRunningAfterAWrite) {
    cmos_.writeStandard(Cmos::kMinutes, 0x30);
    // 15:04:05 becomes 15:30:05, which is 26 minutes. The later steps give 15:30:15 and then
    // 16:26:15, with the carry into the hour.
    EXPECT_EQ(cmos_.clockOffsetSeconds(), 26 * 60);
    clock_.now += seconds{10};
    EXPECT_EQ(clockBytes(), (std::vector<uint8_t>{0x15, 0x30, 0x15, 0x07, 0x09, 0x03, 0x24, 0x20}));
    clock_.now += minutes{56};
    EXPECT_EQ(clockBytes(), (std::vector<uint8_t>{0x15, 0x26, 0x16, 0x07, 0x09, 0x03, 0x24, 0x20}));
}

TEST_F(CmosTest, DayBeyondTheMonthRollsOverWithoutSet) {
    clock_.now = utc(2023, 2, 15, 10, 0, 0);
    // Without SET each write takes effect at once, so an impossible date is normalised before a
    // month could follow. The SET test below shows the way round this.
    cmos_.writeStandard(Cmos::kDayOfMonth, 0x30);  // 30 February 2023 = 2 March
    EXPECT_EQ(cmos_.readStandard(Cmos::kDayOfMonth), 0x02);
    EXPECT_EQ(cmos_.readStandard(Cmos::kMonth), 0x03);
}

TEST_F(CmosTest, InvalidValuesAreIgnored) {
    struct InvalidCase {
        const char* name;
        uint8_t registerB;
        uint8_t index;
        uint8_t value;
    };
    // Values fail either as BCD (a nibble above 9) or by range, and the range depends on the
    // format: 12-hour form refuses 0 and 13, 24-hour form refuses 24.
    const InvalidCase cases[] = {
        {"bcd nibble above 9", 0x02, Cmos::kMinutes, 0x5A},
        {"bcd high nibble above 9", 0x02, Cmos::kYear, 0xA0},
        {"seconds 60", 0x02, Cmos::kSeconds, 0x60},
        {"binary minutes 60", 0x06, Cmos::kMinutes, 60},
        {"hour 24", 0x02, Cmos::kHours, 0x24},
        {"12h hour 0", 0x00, Cmos::kHours, 0x00},
        {"12h hour 13 pm", 0x00, Cmos::kHours, 0x93},
        {"weekday 0", 0x02, Cmos::kWeekday, 0x00},
        {"weekday 8", 0x02, Cmos::kWeekday, 0x08},
        {"day 0", 0x02, Cmos::kDayOfMonth, 0x00},
        {"day 32", 0x02, Cmos::kDayOfMonth, 0x32},
        {"month 0", 0x02, Cmos::kMonth, 0x00},
        {"month 13", 0x02, Cmos::kMonth, 0x13},
        {"binary year 100", 0x06, Cmos::kYear, 100},
        {"binary century 100", 0x06, Cmos::kCentury, 100},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        cmos_.reset();
        cmos_.writeStandard(Cmos::kRegisterB, c.registerB);
        // Taken after register B is written, since the format alone changes the bytes.
        const std::vector<uint8_t> before = clockBytes();
        cmos_.writeStandard(c.index, c.value);
        EXPECT_EQ(cmos_.clockOffsetSeconds(), 0);
        // A bad weekday would not show in the offset, so the bytes are compared too.
        EXPECT_EQ(clockBytes(), before);
    }
}

TEST_F(CmosTest, WeekdayWriteKeepsTheDateAndFollowsLaterDateChanges) {
    // The weekday is kept as a skew from the real one, here 2, as 7 plus 2 wraps to 2. Sunday the
    // 10th (1) then reads 3, and five days later Friday (6) gives 8, which wraps to 1.
    cmos_.writeStandard(Cmos::kWeekday, 0x02);  // Saturday reported as Monday
    EXPECT_EQ(cmos_.clockOffsetSeconds(), 0);
    EXPECT_EQ(cmos_.readStandard(Cmos::kWeekday), 0x02);
    EXPECT_EQ(cmos_.readStandard(Cmos::kDayOfMonth), 0x09);
    cmos_.writeStandard(Cmos::kDayOfMonth, 0x10);
    EXPECT_EQ(cmos_.readStandard(Cmos::kWeekday), 0x03);
    clock_.now += days{5};  // wraps past Saturday
    EXPECT_EQ(cmos_.readStandard(Cmos::kWeekday), 0x01);
}

TEST_F(CmosTest, SetHoldsTheClockAndReleasesItFromTheWrittenFields) {
    clock_.now = utc(2023, 2, 15, 10, 0, 0);
    cmos_.writeStandard(Cmos::kRegisterB, 0x82);
    // The injected clock moves on while the registers are held. The release has to allow for these
    // 5 seconds, or the seconds would read 5 instead of 0.
    clock_.now += seconds{5};
    EXPECT_EQ(cmos_.readStandard(Cmos::kSeconds), 0x00);  // stands still
    // Day and month written one after the other: 31 February never becomes 3 March.
    cmos_.writeStandard(Cmos::kDayOfMonth, 0x31);
    cmos_.writeStandard(Cmos::kMonth, 0x03);
    cmos_.writeStandard(Cmos::kHours, 0x23);
    // Writes under SET go to the held fields; the offset is worked out only when SET is released.
    EXPECT_EQ(cmos_.clockOffsetSeconds(), 0);
    EXPECT_EQ(cmos_.readStandard(Cmos::kDayOfMonth), 0x31);
    // Releasing turns the held fields into one date, 31 March 2023 23:00:00, and the clock runs on
    // from there.
    cmos_.writeStandard(Cmos::kRegisterB, 0x02);
    EXPECT_EQ(clockBytes(), (std::vector<uint8_t>{0x00, 0x00, 0x23, 0x06, 0x31, 0x03, 0x23, 0x20}));
    clock_.now += seconds{61};
    EXPECT_EQ(cmos_.readStandard(Cmos::kSeconds), 0x01);
    EXPECT_EQ(cmos_.readStandard(Cmos::kMinutes), 0x01);
}

TEST_F(CmosTest, WeekdayWrittenUnderSetIsKept) {
    cmos_.writeStandard(Cmos::kRegisterB, 0x82);
    // A weekday written under SET belongs to the date in force at release, not to the one at the
    // time of writing. The day changes afterwards to a Sunday, yet 4 is still read; on a running
    // clock it would have moved on with the date.
    cmos_.writeStandard(Cmos::kWeekday, 0x04);
    cmos_.writeStandard(Cmos::kDayOfMonth, 0x10);
    cmos_.writeStandard(Cmos::kRegisterB, 0x02);
    EXPECT_EQ(cmos_.readStandard(Cmos::kWeekday), 0x04);
    EXPECT_EQ(cmos_.readStandard(Cmos::kDayOfMonth), 0x10);
}

TEST_F(CmosTest, FormatChangeReencodesTheRunningClock) {
    // The format affects just the encoding at read time, so 15 becomes 0x83 without any write to
    // the hours.
    cmos_.writeStandard(Cmos::kRegisterB, 0x06);
    EXPECT_EQ(cmos_.readStandard(Cmos::kHours), 15);
    cmos_.writeStandard(Cmos::kRegisterB, 0x00);
    EXPECT_EQ(cmos_.readStandard(Cmos::kHours), 0x83);
}

// --- RAM banks and driver-style access -------------------------------------------------------

TEST_F(CmosTest, AlarmBytesAndOtherStandardBytesArePlainRam) {
    // 0x01, 0x03 and 0x05 lie between clock registers, and 0x31 and 0x33 on either side of the
    // century at 0x32, so a clock range drawn too wide would catch them.
    for (uint8_t index : {0x01, 0x03, 0x05, 0x0E, 0x31, 0x33, 0x7C, 0x7F}) {
        SCOPED_TRACE(index);
        cmos_.writeStandard(index, static_cast<uint8_t>(index ^ 0xA5));
        EXPECT_EQ(cmos_.readStandard(index), index ^ 0xA5);
    }
    EXPECT_EQ(cmos_.clockOffsetSeconds(), 0);
}

TEST_F(CmosTest, IndexBit7IsIgnoredInBothBanks) {
    // The index is reduced to its low 7 bits: 0x85 becomes 0x05, 0xFC becomes 0x7C and 0x8B
    // becomes 0x0B.
    cmos_.writeExtended(0x85, 0xA5);
    EXPECT_EQ(cmos_.readExtended(0x05), 0xA5);
    cmos_.writeExtended(0x05, 0x5A);
    EXPECT_EQ(cmos_.readExtended(0x85), 0x5A);
    cmos_.writeStandard(0xFC, 0x11);
    EXPECT_EQ(cmos_.readStandard(0x7C), 0x11);
    EXPECT_EQ(cmos_.readStandard(0x8B), 0x02);  // register B
}

TEST_F(CmosTest, BanksAreSeparate) {
    cmos_.writeExtended(0x7C, 0x11);
    cmos_.writeStandard(0x7C, 0x22);
    EXPECT_EQ(cmos_.readExtended(0x7C), 0x11);
    EXPECT_EQ(cmos_.readStandard(0x7C), 0x22);
}

// `read` and `write` take one index for both banks: 0x00 to 0x7F is the standard bank and 0x80 to
// 0xFF the extended one, less 0x80. Here bit 7 chooses the bank, while the calls for a single bank
// ignore it.
TEST_F(CmosTest, DriverStyleIndexes) {
    cmos_.writeExtended(0x05, 0x01);
    cmos_.writeStandard(0x7C, 0x3C);
    EXPECT_EQ(cmos_.read(0x85), cmos_.readExtended(0x05));
    EXPECT_EQ(cmos_.read(0x85), std::optional<uint8_t>{0x01});
    EXPECT_EQ(cmos_.read(0x7C), std::optional<uint8_t>{0x3C});
    EXPECT_EQ(cmos_.read(0x00), std::optional<uint8_t>{0x05});  // seconds
    EXPECT_EQ(cmos_.read(0x32), std::optional<uint8_t>{0x20});  // century
    EXPECT_EQ(cmos_.read(0xFF), cmos_.readExtended(0x7F));

    EXPECT_TRUE(cmos_.write(0x85, 0x00));
    EXPECT_EQ(cmos_.readExtended(0x05), 0x00);
    EXPECT_TRUE(cmos_.write(0x10, 0x77));
    EXPECT_EQ(cmos_.readStandard(0x10), 0x77);
    EXPECT_TRUE(cmos_.write(0x80, 0x66));
    EXPECT_EQ(cmos_.readExtended(0x00), 0x66);

    // Cut down to a byte, 0x185 would be 0x85, the extended byte 0x05. That byte was set to 0
    // above, so the last check would see a stray 0x12.
    for (uint32_t bad : {0x100u, 0x185u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(cmos_.read(bad), std::nullopt);
        EXPECT_FALSE(cmos_.write(bad, 0x12));
    }
    EXPECT_EQ(cmos_.readExtended(0x05), 0x00);
}

// --- Snapshot and reset ----------------------------------------------------------------------

TEST_F(CmosTest, SnapshotRoundTrip) {
    cmos_.writeStandard(Cmos::kRegisterA, 0x2F);
    cmos_.writeStandard(Cmos::kRegisterB, 0x06);
    // The year is given in binary because register B was switched just before. The weekday comes
    // after it, since a later change of date would move the weekday as well.
    cmos_.writeStandard(Cmos::kYear, 30);
    cmos_.writeStandard(Cmos::kWeekday, 3);
    cmos_.writeStandard(0x01, 0x11);
    cmos_.writeStandard(0x7C, 0x7C);
    cmos_.writeStandard(0x40, 0x40);
    cmos_.writeExtended(0x05, 0x01);
    cmos_.writeExtended(0x7F, 0xFF);

    const Cmos::Snapshot s = cmos_.snapshot();
    // The clock slots are stored as zero because the time travels in the offset and the weekday
    // skew.
    for (uint8_t index : kClockRegisters) {
        EXPECT_EQ(s.standard[index], 0x00) << int{index};
    }
    EXPECT_EQ(s.standard[Cmos::kRegisterA], 0x2F);
    EXPECT_EQ(s.standard[Cmos::kRegisterB], 0x06);
    EXPECT_EQ(s.standard[Cmos::kRegisterC], 0x00);
    EXPECT_EQ(s.standard[Cmos::kRegisterD], 0x80);
    EXPECT_EQ(s.standard[0x01], 0x11);
    EXPECT_EQ(s.standard[0x7C], 0x7C);
    EXPECT_EQ(s.extended[0x05], 0x01);
    EXPECT_EQ(s.extended[0x7F], 0xFF);
    EXPECT_EQ(s.clockOffsetSeconds, cmos_.clockOffsetSeconds());
    EXPECT_NE(s.clockOffsetSeconds, 0);

    // Both objects read the same injected clock, so equal offsets must give equal registers at all
    // 256 indexes.
    Cmos other(clock_.fn());
    other.restore(s);
    EXPECT_EQ(other.snapshot(), s);
    for (uint32_t index = 0; index < 256; ++index) {
        EXPECT_EQ(other.read(index), cmos_.read(index)) << index;
    }
    // Thirty hours take 15:04 to 21:04 on the next day, so the weekday changes as well as the
    // hour.
    clock_.now += hours{30};
    EXPECT_EQ(other.read(Cmos::kWeekday), cmos_.read(Cmos::kWeekday));
    EXPECT_EQ(other.read(Cmos::kHours), cmos_.read(Cmos::kHours));
}

TEST_F(CmosTest, RestoreIgnoresClockSlotsAndReadOnlyRegisters) {
    Cmos::Snapshot s;
    // 0x55 in register B means binary, 12-hour and no SET, so the clock runs after the restore.
    s.standard.fill(0x55);
    s.clockOffsetSeconds = 3600;
    cmos_.restore(s);
    // 16:04 from the offset (not the slot), in the restored B's binary 12-hour form.
    EXPECT_EQ(cmos_.readStandard(Cmos::kHours), 0x84);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), 0x55);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterB), 0x55);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterC), 0x00);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterD), 0x80);
    EXPECT_EQ(cmos_.readStandard(0x20), 0x55);
}

TEST_F(CmosTest, RestoreClampsAnAbsurdOffset) {
    Cmos::Snapshot s;
    s.standard[Cmos::kRegisterB] = 0x02;
    // Adding this to a present-day time would overflow, so the offset is held to 10^12 seconds
    // either way, roughly 31,700 years.
    s.clockOffsetSeconds = INT64_MAX;
    cmos_.restore(s);
    EXPECT_EQ(cmos_.clockOffsetSeconds(), 1'000'000'000'000);
    cmos_.readStandard(Cmos::kYear);  // defined, whatever it is
    s.clockOffsetSeconds = INT64_MIN;
    cmos_.restore(s);
    EXPECT_EQ(cmos_.clockOffsetSeconds(), -1'000'000'000'000);
    cmos_.readStandard(Cmos::kCentury);
}

TEST_F(CmosTest, ResetReturnsToPowerUp) {
    cmos_.writeStandard(Cmos::kRegisterA, 0x70);
    cmos_.writeStandard(Cmos::kRegisterB, 0x86);
    // Written under SET and applied by the release on the next line, so the reset has an offset to
    // clear besides registers and RAM.
    cmos_.writeStandard(Cmos::kMinutes, 10);
    cmos_.writeStandard(Cmos::kRegisterB, 0x06);
    cmos_.writeStandard(0x40, 0x40);
    cmos_.writeExtended(0x05, 0x01);
    cmos_.reset();
    // A new snapshot is compared whole after three registers are filled in, so any other byte,
    // offset or skew left by the reset fails here.
    Cmos::Snapshot powerUp;
    powerUp.standard[Cmos::kRegisterA] = 0x26;
    powerUp.standard[Cmos::kRegisterB] = 0x02;
    powerUp.standard[Cmos::kRegisterD] = 0x80;
    EXPECT_EQ(cmos_.snapshot(), powerUp);
    EXPECT_EQ(cmos_.clockOffsetSeconds(), 0);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterA), 0x26);
    EXPECT_EQ(cmos_.readStandard(Cmos::kRegisterB), 0x02);
    EXPECT_EQ(cmos_.readStandard(Cmos::kMinutes), 0x04);
    EXPECT_EQ(cmos_.readStandard(0x40), 0x00);
    EXPECT_EQ(cmos_.readExtended(0x05), 0x00);
}

}  // namespace
}  // namespace sentrim::board
