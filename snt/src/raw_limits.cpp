/*
 * Converts limits both ways through one library call whose last argument picks the direction; only
 * the way to raw is checked, and a pair comes back whole or not at all.
 */
#include "raw_limits.h"

#include "kbio_api.h"

namespace sentrim::snt {

namespace {

constexpr int32_t kRawToPhysical = 1;
constexpr int32_t kPhysicalToRaw = 0;
constexpr uint32_t kLargestRaw = 255;

// The raw value of one limit, when the firmware can keep it.
std::optional<uint32_t> rawLimit(uint32_t identifier, int32_t limit) {
    int32_t converted = 0;  // an identifier without a conversion leaves it 0
    KBIO_TransrateBiosParameterToRaw(identifier, limit, &converted, kPhysicalToRaw);
    const auto raw = static_cast<uint32_t>(converted);
    // As unsigned, -1 becomes 4294967295, so one comparison refuses both ends. The second test
    // also catches an identifier without a conversion, unless the limit is 0.
    if (raw > kLargestRaw || (limit != 0 && raw == 0)) {
        return std::nullopt;
    }
    return raw;
}

}  // namespace

std::optional<RawLimits> rawLimits(uint32_t identifier, int32_t firstLimit, int32_t secondLimit) {
    const std::optional<uint32_t> first = rawLimit(identifier, firstLimit);
    const std::optional<uint32_t> second = rawLimit(identifier, secondLimit);
    if (!first || !second) {
        return std::nullopt;
    }
    return RawLimits{*first, *second};
}

int32_t physicalLimit(uint32_t identifier, uint32_t raw) {
    // Stays 0 without a conversion, so a 0 result does not prove a stored limit.
    int32_t physical = 0;
    KBIO_TransrateBiosParameterToRaw(identifier, static_cast<int32_t>(raw), &physical,
                                     kRawToPhysical);
    return physical;
}

}  // namespace sentrim::snt
