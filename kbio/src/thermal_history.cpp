#include "thermal_history.h"

#include <bit>
#include <cmath>

namespace sentrim::kbio {

namespace {

// Single-precision factors, widened exactly.
const double kOldWeight = std::bit_cast<float>(uint32_t{0x3ECCCCCD});     // 0.4f
const double kNewWeight = std::bit_cast<float>(uint32_t{0x3FCCCCCD});     // 1.6f
const double kOneThirtieth = std::bit_cast<float>(uint32_t{0x3D088889});  // 0.033333335f

}  // namespace

void ThermalHistory::push(uint32_t reading) {
    for (int i = 0; i + 1 < kSamples; ++i) {
        slots_[i] = slots_[i + 1];
    }
    slots_[kSamples - 1] = static_cast<int8_t>(reading & 0xFF);
}

int32_t ThermalHistory::average(int8_t thermalOffset) const {
    double sum = 0;
    for (int i = 0; i < kSamples; ++i) {
        const double weight = i < 10 ? kOldWeight : i < 20 ? 1.0 : kNewWeight;
        sum += weight * slots_[i];
    }
    const double value = sum * kOneThirtieth - thermalOffset / 2;
    // The slots are 8-bit temperatures, so |value| stays far inside 32 bits.
    return static_cast<int32_t>(std::trunc(value));
}

}  // namespace sentrim::kbio
