// What the sensor panel shows and the graph draws, shared by the sampling worker (which writes
// it) and the UI thread (which paints it and builds the tooltip from it). One lock guards all
// of it and is held only for a copy or an update, so a reader never sees a half-written text or
// a history whose length differs from the sample count.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "graph_snapshot.h"
#include "value_box.h"

namespace sentrim::app {

class PanelState {
  public:
    void setText(ValueBox box, std::string text);
    std::string text(ValueBox box) const;
    // Every box with its text, in the order of kValueBoxes.
    std::vector<std::pair<ValueBox, std::string>> texts() const;

    // Appends one sample to each history (processor, main board, disks 0 to 3); a history that
    // would exceed kHistoryLength drops its oldest sample.
    void appendSamples(const std::array<int8_t, kGraphCurves>& samples);
    // Moves the vertical grid one step; after 9 comes 0.
    void advanceGridPhase();
    // Empty histories, grid phase 0.
    void resetGraph();

    GraphSnapshot snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::array<std::string, kValueBoxes.size()> texts_;
    std::array<std::deque<int8_t>, kGraphCurves> histories_;
    int sampleCount_ = 0;
    int gridPhase_ = 0;
};

}  // namespace sentrim::app
