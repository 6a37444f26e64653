#include "sensor_conversion.h"

#include <bit>
#include <cmath>
#include <optional>

namespace sentrim::kbio {
namespace {

// Evaluation happens in double, not in a wider type: a fan count that is a multiple of 100 must
// give t = count × 11.11 exactly (1800 gives 19998), and only double rounds the product up to
// that integer; an 80-bit product stays just below it and truncates one lower, which changes the
// speed for some counts (900 gives 6000 rpm in double, 6001 in 80 bits).
constexpr double single(uint32_t bits) {
    return static_cast<double>(std::bit_cast<float>(bits));
}

// Single-precision factors of the board's recipe, named by their bit patterns.
constexpr double kSingle38993326 = single(0x38993326);  // 7.3051357e-05
constexpr double kSingle3930C41A = single(0x3930C41A);  // 0.00016857721
constexpr double kSingle3937DD2B = single(0x3937DD2B);  // 0.00017534631
constexpr double kSingle39B0C41A = single(0x39B0C41A);  // 0.00033715443
constexpr double kSingle3D8466D2 = single(0x3D8466D2);  // 0.064649239
constexpr double kSingle3DB0C41A = single(0x3DB0C41A);  // 0.086311534
constexpr double kSingle3DEC8050 = single(0x3DEC8050);  // 0.11547911
constexpr double kSingle40F51B3C = single(0x40F51B3C);  // 7.6595745
constexpr double kSingle410A8D9E = single(0x410A8D9E);  // 8.6595745
constexpr double kSingle41677D47 = single(0x41677D47);  // 14.468085
constexpr double kSingle41912F68 = single(0x41912F68);  // 18.148148

// Double-precision factors.
constexpr double kFanCountScale = 11.11;
constexpr double kFanRpmNumerator = 60000000.0;
constexpr uint32_t kFanCountNumerator = 240000;
constexpr uint32_t kFanStopped = 0xFFFF;
constexpr double kReferenceScale = 17.1875;
constexpr double kReferenceOffsetScale = 5932.0;
constexpr double kByteFraction = 0.00390625;  // 1 / 256

constexpr uint32_t voltageIdentifier(uint32_t selector) {
    return kVoltageIdentifierBase + selector;
}

bool isFanIdentifier(uint32_t identifier) {
    return identifier == kFanIdentifierBase || identifier == kFanIdentifierBase + 1 ||
           identifier == kFanIdentifierBase + 2 || identifier == kFanIdentifierBase + 4;
}

// The low 32 bits of x truncated toward zero. fmod is exact, so the rule holds for every finite
// x, however large; a non-finite x (which no formula here can produce from 32-bit inputs) gives 0.
// The detour keeps the conversion to an integer inside its defined range.
uint32_t truncatedLow32(double x) {
    if (!std::isfinite(x)) {
        return 0;
    }
    const double wrapped = std::fmod(std::trunc(x), 4294967296.0);  // |wrapped| < 2^32
    return static_cast<uint32_t>(static_cast<int64_t>(wrapped));
}

std::optional<uint32_t> fanCountToRpm(uint32_t count) {
    if (count == kFanStopped) {
        return 0;
    }
    const uint32_t t = truncatedLow32(count * kFanCountScale);
    if (t == 0) {
        return 0;
    }
    return truncatedLow32(kFanRpmNumerator / t);
}

std::optional<uint32_t> toPhysical(uint32_t identifier, uint32_t raw, uint32_t reference) {
    if (isFanIdentifier(identifier)) {
        return fanCountToRpm(raw);
    }
    const double r = raw;
    const double f = reference;
    switch (identifier) {
        case voltageIdentifier(1):
            return truncatedLow32(r * 62.5);
        case voltageIdentifier(2): {
            constexpr double a = 13.020833333333334;
            return truncatedLow32(r * a - f * kReferenceScale * kSingle41912F68 +
                                  r * a * kSingle41912F68);
        }
        case voltageIdentifier(4):
            return truncatedLow32(r * 26.041666666666668);
        case voltageIdentifier(8):
            return truncatedLow32(r * 2966.0 * kByteFraction * kSingle410A8D9E -
                                  f * kReferenceOffsetScale * kByteFraction * kSingle40F51B3C);
        case voltageIdentifier(16):
        case voltageIdentifier(256):
            return truncatedLow32(r * kReferenceScale);
        case voltageIdentifier(32):
            return static_cast<uint32_t>(-5);
        case voltageIdentifier(64):
            return truncatedLow32(r * 7.8125);
        case voltageIdentifier(128):
            return truncatedLow32(r * 17.24137931034483);
        case voltageIdentifier(512):
            return truncatedLow32(r * 2966.0) >> 8;
        case voltageIdentifier(1024):
            return truncatedLow32(r * 34.08);
        case voltageIdentifier(2048):
            return truncatedLow32(r * 16.0);
        default:
            return std::nullopt;
    }
}

std::optional<uint32_t> toRaw(uint32_t identifier, int32_t value, uint32_t reference) {
    if (isFanIdentifier(identifier)) {
        return value == 0 ? 0 : kFanCountNumerator / static_cast<uint32_t>(value);
    }
    const double v = value;
    const double u = static_cast<uint32_t>(value) << 8;
    const double f = reference;
    switch (identifier) {
        case voltageIdentifier(1):
            return truncatedLow32(u * kSingle38993326);
        case voltageIdentifier(2):
            return truncatedLow32(
                (v + f * kReferenceOffsetScale * kByteFraction * kSingle41677D47) *
                kSingle3D8466D2 * kSingle3DB0C41A);
        case voltageIdentifier(4):
            return truncatedLow32(u * kSingle3937DD2B);
        case voltageIdentifier(8):
            return truncatedLow32(
                (v + f * kReferenceOffsetScale * kByteFraction * kSingle40F51B3C) *
                kSingle3DEC8050 * kSingle3DB0C41A);
        case voltageIdentifier(16):
        case voltageIdentifier(256):
            return truncatedLow32(u * kSingle3930C41A);
        case voltageIdentifier(32):
        case voltageIdentifier(64):
        case voltageIdentifier(128):
        case voltageIdentifier(512):
            return truncatedLow32(u * kSingle39B0C41A);
        default:  // including 1024 and 2048, which have no way back to a raw value
            return std::nullopt;
    }
}

}  // namespace

bool convertSensorValue(uint32_t identifier, int32_t value, int32_t& result, int32_t direction,
                        uint32_t voltageReference) {
    std::optional<uint32_t> converted;
    if (direction == kRawToPhysical) {
        converted = toPhysical(identifier, static_cast<uint32_t>(value), voltageReference);
    } else if (direction == kPhysicalToRaw) {
        converted = toRaw(identifier, value, voltageReference);
    }
    if (!converted) {
        return false;
    }
    result = static_cast<int32_t>(*converted);
    return true;
}

}  // namespace sentrim::kbio
