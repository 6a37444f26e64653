// The firmware's watch over the thresholds, on the board clock: once a second of board time the
// alarms (firmware_alarms.h) compare the readings with the parameter record's enabled limits, and
// each reading that passed its limit raises one error event, appends one record to the error log
// in flash block 11 and, for the processor, sets the processor-hot flag (bit 0 of extended CMOS
// 0x85). A full error log takes no more records: the event is still raised and the record is
// counted as unlogged. A step of the board clock over many seconds is checked once, at the
// first whole second of the step, as the readings stand after it.
//
// A check finds nothing new when the record did not change since the last one and either the
// readings did not change either (on a board whose readings change only when told to,
// SensorSource::revision) or the record has no limit on: the watch's timer then wakes nobody and
// runs when the board is next moved on, so an idle board sleeps, and so does a machine's board
// that watches none of its readings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "board_clock.h"
#include "board_error_events.h"
#include "board_firmware.h"
#include "cmos.h"
#include "firmware_alarms.h"
#include "sensor_source.h"

namespace sentrim::board {

class BoardAlarmWatch {
  public:
    static constexpr std::chrono::seconds kPeriod{1};
    // The extended CMOS byte and bit of the processor-hot flag.
    static constexpr uint32_t kProcessorHotIndex = 0x85;
    static constexpr uint8_t kProcessorHotBit = 0x01;

    BoardAlarmWatch(BoardClock& clock, const SensorSource& sensors, BoardFirmware& firmware,
                    Cmos& cmos, BoardErrorEvents& events);
    ~BoardAlarmWatch();
    BoardAlarmWatch(const BoardAlarmWatch&) = delete;
    BoardAlarmWatch& operator=(const BoardAlarmWatch&) = delete;

    const FirmwareAlarms& alarms() const { return alarms_; }
    // When the next check is due: a watch of the host's own that keeps this phase shares the
    // board loop's wake-ups with it.
    BoardClock::TimePoint nextCheck() const { return nextCheck_; }
    // Alarms raised, and records a full error log did not take, since the board server started.
    uint64_t raised() const { return raised_; }
    uint64_t unlogged() const { return unlogged_; }

  private:
    void schedule(BoardClock::TimePoint due);
    void check(BoardClock::TimePoint due);
    // True when a check now would compare what the last one compared; notes the time it held.
    bool nothingChanged() const;

    BoardClock& clock_;
    const SensorSource& sensors_;
    BoardFirmware& firmware_;
    Cmos& cmos_;
    BoardErrorEvents& events_;
    FirmwareAlarms alarms_;
    std::optional<BoardClock::TimerId> timer_;
    BoardClock::TimePoint nextCheck_{};
    // What the last check compared: the readings' revision and the limits' record.
    std::optional<uint64_t> checkedRevision_;
    ParameterRecord checkedRecord_{};
    // The latest board time at which nothingChanged() held since the last check: noted when the
    // board's loop asks whether the timer may wait (hence mutable).
    mutable std::optional<BoardClock::TimePoint> quietThrough_;
    uint64_t raised_ = 0;
    uint64_t unlogged_ = 0;
};

}  // namespace sentrim::board
