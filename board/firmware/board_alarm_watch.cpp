#include "board_alarm_watch.h"

namespace sentrim::board {

BoardAlarmWatch::BoardAlarmWatch(BoardClock& clock, const SensorSource& sensors,
                                 BoardFirmware& firmware, Cmos& cmos, BoardErrorEvents& events)
    : clock_(clock), sensors_(sensors), firmware_(firmware), cmos_(cmos), events_(events) {
    schedule(clock_.now() + kPeriod);
}

BoardAlarmWatch::~BoardAlarmWatch() {
    if (timer_) {
        clock_.cancel(*timer_);
    }
}

void BoardAlarmWatch::schedule(BoardClock::TimePoint due) {
    nextCheck_ = due;
    timer_ = clock_.schedule(
        due,
        [this, due] {
            timer_.reset();  // the clock has let go of it
            // The checks of the seconds through which nothing changed would have found nothing:
            // the first that can find something is at the first second after them.
            BoardClock::TimePoint at = due;
            if (quietThrough_ && *quietThrough_ >= due) {
                at = due + kPeriod * ((*quietThrough_ - due) / kPeriod + 1);
            }
            quietThrough_.reset();
            const BoardClock::TimePoint now = clock_.now();
            if (at > now) {
                schedule(at);
                return;
            }
            check(at);
            // A step of the clock over many seconds is checked once: the readings stood still over
            // it. The next check keeps the phase, at the first second still to come.
            const auto behind = (now - at) / kPeriod;
            schedule(at + kPeriod * (behind + 1));
        },
        [this] { return nothingChanged(); });
}

bool BoardAlarmWatch::nothingChanged() const {
    if (firmware_.parameters != checkedRecord_) {
        return false;
    }
    // With no limit on, the last check compared nothing, and so would this one, however the
    // readings moved.
    const std::optional<uint64_t> revision = sensors_.revision();
    const bool readingsStill = revision && revision == checkedRevision_;
    if (!readingsStill && FirmwareAlarms::watchesAnyReading(checkedRecord_)) {
        return false;
    }
    quietThrough_ = clock_.now();
    return true;
}

void BoardAlarmWatch::check(BoardClock::TimePoint due) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(due.time_since_epoch()).count();
    checkedRevision_ = sensors_.revision();
    checkedRecord_ = firmware_.parameters;
    for (const FirmwareAlarms::Alarm& alarm :
         alarms_.check(firmware_.parameters, sensors_, static_cast<uint32_t>(seconds))) {
        ++raised_;
        events_.raise(alarm.event);
        if (!firmware_.flash.appendErrorLogRecord(alarm.record)) {
            ++unlogged_;
        }
        if (alarm.processorHot) {
            const uint8_t flags = cmos_.read(kProcessorHotIndex).value_or(0);
            cmos_.write(kProcessorHotIndex, static_cast<uint8_t>(flags | kProcessorHotBit));
        }
    }
}

}  // namespace sentrim::board
