#include "thermal_history.h"

#include <bit>
#include <cmath>

namespace sentrim::kbio {

namespace {

// Single-precision factors, widened exactly.
const double kOldWeight = std::bit_cast<float>(uint32_t{0x3ECCCCCD});    // 0.4f
const double kNewWeight = std::bit_cast<float>(uint32_t{0x3FCCCCCD});    // 1.6f
const double kOneThirtieth = std::bit_cast<float>(uint32_t{0x3D088889});  // 0.033333335f

}  // namespace

void ThermalHistory::push(int32_t reading) {
    for (int i = 0; i + 1 < kSamples; ++i) {
        slots_[i] = slots_[i + 1];
    }
    slots_[kSamples - 1] = reading;
}

int32_t ThermalHistory::average(int8_t thermalOffset) const {
    double sum = 0;
    for (int i = 0; i < kSamples; ++i) {
        const double weight = i < 10 ? kOldWeight : i < 20 ? 1.0 : kNewWeight;
        sum += weight * slots_[i];
    }
    const double value = sum * kOneThirtieth - thermalOffset / 2;
    // |value| stays below 2^37 for any slot contents, so the conversion through 64 bits is exact
    // and keeps the low 32 bits.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::trunc(value))));
}

}  // namespace sentrim::kbio
