// The firmware's alarms: the readings compared with the enabled limits of the parameter record.
// A reading that passes its limit gives one alarm (an error event and an error-log record); one
// that stays past it gives no more, and one that comes back within its limits is quiet, so the
// next passing alarms again. A failed reading is not compared and leaves its state as it was.
//
// What is compared (limits are the record's raw values, turned into physical units by the
// board's conversion; a limit of 0 is no limit):
//   fans 0, 1, 2, 4   enable non-zero: the speed below the lower of its two limits (a fast fan
//                     is no fault); fans 0 and 1 read driver fan 0, fan 2 driver fan 1
//   rails             enable non-zero: the reading below the lower or above the higher limit
//   temperatures      enable non-zero and a limit other than -1: the reading above the limit
// The alarm's event words and record (error_event_words.h, error_log_records.h): kind 1 fan,
// 2 rail, 3 temperature; the record holds the reading and the limit passed in the record's raw
// encoding (degrees Celsius for temperatures), the event the reading in physical units. A pure
// model: the caller raises, logs and sets the processor-hot flag.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error_event_queue.h"
#include "error_log_records.h"
#include "parameter_record.h"
#include "sensor_source.h"

namespace sentrim::board {

class FirmwareAlarms {
  public:
    struct Alarm {
        ErrorEvent event;
        sentrim::formats::ErrorLogRecord record;
        bool processorHot = false;  // the processor passed its limit
    };

    // Compares what `sensors` shows with the limits of `record`; `time` is the board time in
    // seconds since 1970. One alarm per reading that passed its limit since the last check.
    std::vector<Alarm> check(const ParameterRecord& record, const SensorSource& sensors,
                             uint32_t time);
    // True when `record` has any limit on: with none, a check compares nothing, whatever the
    // readings.
    static bool watchesAnyReading(const ParameterRecord& record);
    // The readings past their limit now: "fan N", "volt S", "thermal N".
    std::vector<std::string> pastReadings() const;
    void reset() { past_.clear(); }

  private:
    // (error source, fan number / selector / sensor) of the readings past their limit.
    std::set<std::pair<uint32_t, uint32_t>> past_;
};

}  // namespace sentrim::board
