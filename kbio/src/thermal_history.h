// The processor temperature's smoothing: the last 30 readings, weighted toward the newest, and
// corrected by the thermal offset kept in CMOS. Pure arithmetic; the caller serialises access.
#pragma once

#include <array>
#include <cstdint>

namespace sentrim::kbio {

class ThermalHistory {
  public:
    static constexpr int kSamples = 30;

    bool primed() const { return primed_; }
    // Fills every slot in turn; sample(i) gives the reading for slot i, of which only the low
    // byte counts, as a signed 8-bit temperature.
    template <typename Sample>
    void prime(Sample sample) {
        primed_ = true;
        for (int i = 0; i < kSamples; ++i) {
            slots_[i] = static_cast<int8_t>(sample(i) & 0xFF);
        }
    }
    // Drops the oldest sample and appends the temperature in the low byte of `reading`, as a
    // signed 8-bit number like the primed samples (the state code in the top bits is not a
    // temperature and would swamp the average).
    void push(uint32_t reading);
    // The weighted average of the slots minus half the offset (half degrees, truncated toward
    // zero), truncated toward zero. Weights 0.4 (slots 0-9), 1.0 (10-19) and 1.6 (20-29).
    int32_t average(int8_t thermalOffset) const;

    const std::array<int32_t, kSamples>& slots() const { return slots_; }

  private:
    std::array<int32_t, kSamples> slots_{};
    bool primed_ = false;
};

}  // namespace sentrim::kbio
