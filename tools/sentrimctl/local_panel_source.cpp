#include "local_panel_source.h"

#include <algorithm>
#include <cerrno>

#include "board_sensors.h"
#include "process_state.h"

namespace sentrim::tools {

namespace {

using kbio::Outcome;
using kbio::SensorQuery;

SensorQuery query(SensorQuery::Kind kind, int32_t number) {
    SensorQuery query;
    query.kind = kind;
    query.number = number;
    return query;
}

// The API's result for an answer: 1 for a reading, 0 otherwise (errno set for a failure), as the
// library's export and the monitoring API's local back-end turn it.
int32_t result(const kbio::Answer& answer) {
    if (answer.outcome != Outcome::kDone) {
        errno = answer.error != 0 ? answer.error : EIO;
        return 0;
    }
    return answer.value != 0 ? 1 : 0;
}

}  // namespace

void LocalPanelSource::readPanel() {
    panel_.clear();
    panel_.push_back(query(SensorQuery::Kind::kFan, formats::kProcessorFan));
    panel_.push_back(query(SensorQuery::Kind::kFan, formats::kCaseFan));
    for (const formats::Rail& rail : formats::kPanelRails) {
        panel_.push_back(query(SensorQuery::Kind::kVoltage, rail.selector));
    }
    kbio::readFansAndRails(kbio::processState(), panel_);
}

bool LocalPanelSource::take(SensorQuery::Kind kind, int32_t number, SensorQuery& taken) {
    const auto it = std::find_if(panel_.begin(), panel_.end(), [&](const SensorQuery& query) {
        return query.kind == kind && query.number == number;
    });
    if (it == panel_.end()) {
        return false;
    }
    taken = *it;
    panel_.erase(it);
    return true;
}

int32_t LocalPanelSource::fanSpeed(int32_t fan, int32_t* speed, int32_t* status) {
    SensorQuery read;
    if (speed == nullptr || status == nullptr || !take(SensorQuery::Kind::kFan, fan, read)) {
        return ApiSensorSource::fanSpeed(fan, speed, status);
    }
    // An answered request writes the count and the status, even when it is no reading.
    if (read.answer.outcome == Outcome::kDone) {
        *speed = read.value;
        *status = read.status;
    }
    return result(read.answer);
}

int32_t LocalPanelSource::voltage(int32_t selector, int32_t* millivolts) {
    SensorQuery read;
    if (millivolts == nullptr || !take(SensorQuery::Kind::kVoltage, selector, read)) {
        return ApiSensorSource::voltage(selector, millivolts);
    }
    if (read.answer.outcome == Outcome::kDone && read.answer.value != 0) {
        *millivolts = read.value;
    }
    return result(read.answer);
}

}  // namespace sentrim::tools
