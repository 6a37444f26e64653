// One sampling cycle: read every sensor, put the texts into the form, keep the maxima, light or
// darken the processor-hot lamp, hand a record to the log when logging is on, append one sample
// to each history and have the view repainted. The state kept from cycle to cycle lives here,
// for as long as the worker that runs the cycles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board_readings.h"
#include "form_sink.h"
#include "panel_state.h"
#include "sampling_settings.h"
#include "sensor_source.h"
#include "value_box.h"

namespace sentrim::app {

// The cycle reads through the programs' shared readings (readings/).
using readings::SensorSource;
using readings::SmartRecord;

// Kept from cycle to cycle and never reset.
struct WorkerLocalState {
    int32_t cpuMax = 0;  // highest processor temperature seen
    int32_t mbMax = 0;   // highest main-board temperature seen
    std::array<uint32_t, kPanelDisks> diskMax{};
    int32_t thermalState = 0;            // the last processor thermal state, 0 to 3
    std::array<int32_t, 3> fanSpeeds{};  // processor fan, case fan, and a third that stays 0
    std::array<SmartRecord, kPanelDisks> smartRecords{};
};

class SamplingCycle {
  public:
    // diskCount: the disks enumerated at start (only the first four are read); disk 0 is read
    // whatever it is.
    SamplingCycle(SensorSource& source, FormSink& sink, PanelState& panel,
                  const SamplingSettings& settings, int diskCount);

    void run();

    const WorkerLocalState& state() const { return state_; }

  private:
    void show(ValueBox box, const std::string& text);
    void showFans(const readings::BoardReadings& readings);
    void showVoltages(const readings::BoardReadings& readings);
    void showDisk(const readings::DiskTemperature& disk);
    // The text of a temperature reading, with its maximum kept and shown when it succeeded.
    void showTemperatureMaximum(const std::optional<int>& celsius, int32_t& maximum,
                                ValueBox maximumBox, std::string& text);

    SensorSource& source_;
    FormSink& sink_;
    PanelState& panel_;
    const SamplingSettings& settings_;
    std::vector<int32_t> drives_;  // the disks each cycle reads
    WorkerLocalState state_;
};

}  // namespace sentrim::app
