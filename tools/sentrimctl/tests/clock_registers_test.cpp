// The time the board clock's CMOS bytes hold, in each of the clock's formats.
#include <gtest/gtest.h>

#include "clock_registers.h"

namespace {

using sentrim::platform::LocalTime;
using sentrim::tools::ClockBytes;
using sentrim::tools::clockTime;

// In register B, 0x02 selects 24-hour time and 0x04 binary values. In 12-hour time, 0x80 in the
// hour marks PM.
TEST(ClockRegisters, TheTimeInEachFormatOfStatusRegisterB) {
    struct Case {
        const char* name;
        ClockBytes bytes;  // A, B, hour, century, year, month, day, minute, second
        LocalTime expected;
    };
    // The hour 0x91 is PM with BCD 11, so 11 + 12 = 23, and binary 0x81 is 1 + 12 = 13. Twelve is
    // the exception: 0x12 gives 0 and 0x92 stays 12.
    const Case cases[] = {
        {"BCD, 24-hour",
         {0x26, 0x02, 0x23, 0x20, 0x26, 0x12, 0x18, 0x59, 0x07},
         {2026, 12, 18, 23, 59, 7}},
        {"binary, 24-hour", {0x26, 0x06, 23, 20, 26, 12, 18, 59, 7}, {2026, 12, 18, 23, 59, 7}},
        {"BCD, 12-hour, 11 PM",
         {0x26, 0x00, 0x91, 0x20, 0x26, 0x12, 0x18, 0x59, 0x07},
         {2026, 12, 18, 23, 59, 7}},
        {"BCD, 12-hour, 12 AM is hour 0",
         {0x26, 0x00, 0x12, 0x19, 0x99, 0x01, 0x01, 0x00, 0x00},
         {1999, 1, 1, 0, 0, 0}},
        {"BCD, 12-hour, 12 PM is hour 12",
         {0x26, 0x00, 0x92, 0x20, 0x00, 0x02, 0x29, 0x30, 0x45},
         {2000, 2, 29, 12, 30, 45}},
        {"binary, 12-hour, 1 PM", {0x26, 0x04, 0x81, 20, 26, 6, 30, 5, 9}, {2026, 6, 30, 13, 5, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clockTime(c.bytes), c.expected);
    }
}

// A is 0x26 with 0x80, the update bit, added. The other bytes are those of the first case above,
// so the bit alone decides.
TEST(ClockRegisters, BytesReadDuringTheUpdateHoldNoTime) {
    EXPECT_EQ(clockTime({0xA6, 0x02, 0x23, 0x20, 0x26, 0x12, 0x18, 0x59, 0x07}), std::nullopt);
}

}  // namespace
