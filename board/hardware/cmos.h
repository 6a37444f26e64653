// The board's CMOS: an MC146818-style real-time clock with its battery-backed RAM (the standard
// bank, ports 0x70/0x71) and a second 128-byte RAM bank (the extended bank, ports 0x72/0x73).
// A pure device model: no I/O, no threads; the time of day comes from an injected wall clock.
//
// Standard bank (index bit 7 is ignored: 0x80..0xFF alias 0x00..0x7F):
//   0x00 seconds, 0x02 minutes, 0x04 hours, 0x06 weekday (1 = Sunday), 0x07 day of month,
//   0x08 month, 0x09 year (two digits), 0x32 century
//       The clock. Read: the injected clock plus the clock offset, broken down as LOCAL time
//       (localtime_r, so the host's TZ applies), encoded in BCD unless register B bit 2 (binary),
//       hours in 24-hour form when register B bit 1 is set, else 1..12 with bit 7 = PM.
//       Write: the value is decoded in the current format and the clock offset is moved so that
//       the clock reports the written field from now on; the other fields keep running. A value
//       that is not valid in the current format (a BCD nibble above 9, a field out of range such
//       as month 13 or hour 0 in 12-hour form) is ignored. A day beyond the current month's
//       length rolls over into the next month, as mktime normalises it; set the date with the
//       SET bit held (below) to write day and month independently. The weekday is a separate
//       counter that follows the date: it starts equal to the date's weekday and a write to 0x06
//       sets how far it runs ahead of it (0..6 days), without moving the date.
//       Time registers are not stored; they are not part of the snapshot (the offset is).
//   0x01, 0x03, 0x05 alarm seconds/minutes/hours: plain RAM (alarms are not modelled).
//   0x0A register A. Bit 7 UIP (update in progress) is read-only: set from 244 us before each
//       second boundary until 1984 us after it, derived from the sub-second part of the injected
//       clock; clear while register B's SET bit is held. Bits 6..0 (divider and rate select) are
//       stored as written and have no effect. Power-up value 0x26.
//   0x0B register B, read/write. Bit 7 SET: while held, the clock stands still (reads return the
//       time latched when SET was written), time writes go to the latched fields, and releasing
//       SET moves the clock offset so that the clock runs on from the written fields. Writing SET
//       also clears bit 4 (UIE), as the MC146818 does. Bit 2 DM (1 = binary), bit 1 24/12
//       (1 = 24-hour). Bits 6..3 and 0 (interrupt enables, square wave, daylight saving) are
//       stored only: no interrupts, and daylight saving follows the host's local time rules.
//       Power-up value 0x02 (BCD, 24-hour).
//   0x0C register C (interrupt flags): reads 0x00, writes ignored.
//   0x0D register D: reads 0x80 (valid RAM and time), writes ignored.
//   0x0E..0x7F except 0x32: plain RAM (the firmware's settings; the sensor code reads 0x7C).
//
// Extended bank (index bit 7 ignored: 0x85 and 0x05 reach the same byte): 128 bytes of plain
// RAM. Byte 0x05 bit 0 is the processor-hot flag that the board firmware sets (PortSpace) and
// that the thermal reading reports (driver-style index 0x85).
//
// Driver-style access (the KBIODD CMOS requests): index 0..127 reaches the standard bank,
// 128..255 the extended bank byte (index & 0x7F), anything above 255 is refused.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "board_clock.h"

namespace sentrim::board {

class Cmos {
  public:
    // The largest clock offset either way (about 31,700 years): writes and restores are clamped
    // to it, so no snapshot holds a larger one.
    static constexpr int64_t kMaxClockOffsetSeconds = 1'000'000'000'000;
    static constexpr uint8_t kSeconds = 0x00;
    static constexpr uint8_t kMinutes = 0x02;
    static constexpr uint8_t kHours = 0x04;
    static constexpr uint8_t kWeekday = 0x06;
    static constexpr uint8_t kDayOfMonth = 0x07;
    static constexpr uint8_t kMonth = 0x08;
    static constexpr uint8_t kYear = 0x09;
    static constexpr uint8_t kRegisterA = 0x0A;
    static constexpr uint8_t kRegisterB = 0x0B;
    static constexpr uint8_t kRegisterC = 0x0C;
    static constexpr uint8_t kRegisterD = 0x0D;
    static constexpr uint8_t kCentury = 0x32;

    static constexpr uint8_t kRegisterAUpdateInProgress = 0x80;
    static constexpr uint8_t kRegisterBSet = 0x80;
    static constexpr uint8_t kRegisterBUpdateInterruptEnable = 0x10;
    static constexpr uint8_t kRegisterBBinary = 0x04;
    static constexpr uint8_t kRegisterB24Hour = 0x02;

    static constexpr uint8_t kPowerUpRegisterA = 0x26;
    static constexpr uint8_t kPowerUpRegisterB = 0x02;
    static constexpr uint8_t kRegisterDValue = 0x80;

    // The injected clock supplies host time; an empty function falls back to the system clock.
    explicit Cmos(WallClock clock);

    // Power-up state: A = 0x26, B = 0x02, C = 0x00, D = 0x80, both RAM banks zero, clock offset 0,
    // weekday running with the date.
    void reset();

    // Port-style access; bit 7 of the index is ignored in both banks.
    uint8_t readStandard(uint8_t index);
    void writeStandard(uint8_t index, uint8_t value);
    uint8_t readExtended(uint8_t index);
    void writeExtended(uint8_t index, uint8_t value);

    // Driver-style access: 0..127 standard bank, 128..255 extended bank (index & 0x7F).
    // nullopt / false for an index above 255.
    std::optional<uint8_t> read(uint32_t index);
    bool write(uint32_t index, uint8_t value);

    // Non-volatile content, for the board server's state file.
    //   standard: the standard bank as stored: RAM bytes as written, register A's low 7 bits
    //     (no UIP), register B, C as 0x00, D as 0x80, the eight time registers as 0x00.
    //   extended: the extended bank.
    //   clockOffsetSeconds: RTC time minus host time, whole seconds.
    //   weekdaySkew: days (0..6) the weekday register runs ahead of the date's weekday.
    // Time fields written while SET is held and not yet released are not kept.
    struct Snapshot {
        std::array<uint8_t, 128> standard{};
        std::array<uint8_t, 128> extended{};
        int64_t clockOffsetSeconds = 0;  // RTC time minus host time
        uint8_t weekdaySkew = 0;

        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const;
    // Loads a snapshot. The time-register slots and registers C and D of `standard` are ignored,
    // register A's bit 7 is ignored, the offset is clamped to +/- 1e12 s and the skew taken
    // modulo 7. When the restored register B holds SET, the clock is latched at once.
    // snapshot() after restore(s) gives s back for any s that snapshot() produced.
    void restore(const Snapshot& snapshot);

    // Decoded state, for the board server and tests.
    int64_t clockOffsetSeconds() const { return offsetSeconds_; }
    bool updateInProgress() const;

  private:
    // One broken-down clock reading, decoded (not in register format).
    struct Fields {
        int second = 0;
        int minute = 0;
        int hour = 0;     // 0..23
        int weekday = 1;  // 1..7, 1 = Sunday (register form)
        int day = 1;      // 1..31
        int month = 1;    // 1..12
        int year = 2000;  // full year, century included
    };

    std::chrono::system_clock::time_point now() const;
    Fields runningFields() const;
    Fields currentFields() const;
    void commit(const Fields& fields, bool weekdayWritten);

    uint8_t readClockRegister(uint8_t index) const;
    void writeClockRegister(uint8_t index, uint8_t value);
    void writeRegisterB(uint8_t value);
    uint8_t encode(int value) const;
    std::optional<int> decode(uint8_t value, int min, int max) const;

    WallClock clock_;
    std::array<uint8_t, 128> standard_{};  // RAM; time-register slots and A..D unused
    std::array<uint8_t, 128> extended_{};
    uint8_t registerA_ = kPowerUpRegisterA;  // bits 6..0; UIP is computed
    uint8_t registerB_ = kPowerUpRegisterB;
    int64_t offsetSeconds_ = 0;
    int weekdaySkew_ = 0;                 // 0..6
    std::optional<Fields> latched_;       // the clock while SET is held
    bool latchedWeekdayWritten_ = false;  // weekday written while SET is held
};

}  // namespace sentrim::board
