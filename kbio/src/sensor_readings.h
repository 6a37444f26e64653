// Temperatures, fan speeds and voltages read through the driver and converted to degrees Celsius,
// revolutions per minute and millivolts. Each operation opens the driver channel when needed and
// returns Outcome::kUnavailable, sending nothing, when it cannot be opened. A reply too short to
// hold its reading is a refused request, never a reading of zero.
#pragma once

#include <cstdint>
#include <span>

#include "operation_answer.h"
#include "process_state.h"

namespace sentrim::kbio {

// Done with the thermal value of `sensor` (sensor 1: the processor average with its state bits).
Answer readThermal(ProcessState& state, int32_t sensor);

// Done with 1 or 0 as the fan-speed export returns; `speed` and `status` are written only then.
Answer readFanSpeed(ProcessState& state, int32_t fan, int32_t& speed, int32_t& status);

// Done with 1 and `millivolts` set, or with 0 for a reading the driver reports as failed.
Answer readVoltage(ProcessState& state, int32_t selector, int32_t& millivolts);

// A fan or rail reading of a set that readFansAndRails() reads together.
struct SensorQuery {
    enum class Kind { kFan, kVoltage };
    Kind kind = Kind::kFan;
    int32_t number = 0;  // the fan (as readFanSpeed() takes it) or the rail's selector
    // What readFanSpeed() or readVoltage() would give for it, with the speed or millivolts in
    // `value` (and the fan's status) written as they would write them.
    Answer answer;
    int32_t value = 0;
    int32_t status = 0;
};

// Reads the fans and rails of `queries`, in their order, as readFanSpeed() and readVoltage()
// one after another would: the driver receives the same requests in the same order, and each
// query gets the same answer. The requests go in one batch, except that a negative rail's
// reference reading ends a batch, since its answer decides whether the rail is asked at all.
void readFansAndRails(ProcessState& state, std::span<SensorQuery> queries);

// Done with 1 after filling all 13 words; a word whose request fails holds 0.
Answer readAllStatus(ProcessState& state, int32_t* record);

}  // namespace sentrim::kbio
