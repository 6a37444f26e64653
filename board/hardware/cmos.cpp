#include "cmos.h"

#include <ctime>
#include <utility>

namespace sentrim::board {

namespace {

constexpr uint8_t kIndexMask = 0x7F;
constexpr int64_t kMaxOffsetSeconds = Cmos::kMaxClockOffsetSeconds;

// The UIP window around each second boundary, in nanoseconds of the second.
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kUipBeforeBoundary = 244'000;
constexpr int64_t kUipAfterBoundary = 1'984'000;

bool isClockRegister(uint8_t index) {
    switch (index) {
        case Cmos::kSeconds:
        case Cmos::kMinutes:
        case Cmos::kHours:
        case Cmos::kWeekday:
        case Cmos::kDayOfMonth:
        case Cmos::kMonth:
        case Cmos::kYear:
        case Cmos::kCentury:
            return true;
        default:
            return false;
    }
}

// Whole seconds since the epoch, rounded towards minus infinity.
int64_t floorSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Nanoseconds past the last second boundary, 0..999,999,999.
int64_t subSecondNanos(std::chrono::system_clock::time_point t) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    return (since - whole).count();
}

int mod(int value, int modulus) {
    return ((value % modulus) + modulus) % modulus;
}

}  // namespace

Cmos::Cmos(WallClock clock) : clock_(std::move(clock)) {
    reset();
}

void Cmos::reset() {
    standard_.fill(0);
    extended_.fill(0);
    registerA_ = kPowerUpRegisterA & 0x7F;
    registerB_ = kPowerUpRegisterB;
    offsetSeconds_ = 0;
    weekdaySkew_ = 0;
    latched_.reset();
    latchedWeekdayWritten_ = false;
}

std::chrono::system_clock::time_point Cmos::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

bool Cmos::updateInProgress() const {
    if (registerB_ & kRegisterBSet) {
        return false;
    }
    const int64_t nanos = subSecondNanos(now());
    return nanos >= kNanosPerSecond - kUipBeforeBoundary || nanos < kUipAfterBoundary;
}

Cmos::Fields Cmos::runningFields() const {
    const std::time_t t = static_cast<std::time_t>(floorSeconds(now()) + offsetSeconds_);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return Fields{};  // unreachable with the clamped offset; keeps reads defined
    }
    Fields f;
    f.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // no leap seconds on this clock
    f.minute = tm.tm_min;
    f.hour = tm.tm_hour;
    f.weekday = mod(tm.tm_wday + weekdaySkew_, 7) + 1;
    f.day = tm.tm_mday;
    f.month = tm.tm_mon + 1;
    f.year = tm.tm_year + 1900;
    return f;
}

Cmos::Fields Cmos::currentFields() const {
    return latched_ ? *latched_ : runningFields();
}

void Cmos::commit(const Fields& f, bool weekdayWritten) {
    std::tm tm{};
    tm.tm_sec = f.second;
    tm.tm_min = f.minute;
    tm.tm_hour = f.hour;
    tm.tm_mday = f.day;
    tm.tm_mon = f.month - 1;
    tm.tm_year = f.year - 1900;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);  // normalises tm, fills tm_wday
    int64_t offset = static_cast<int64_t>(t) - floorSeconds(now());
    if (offset > kMaxOffsetSeconds) {
        offset = kMaxOffsetSeconds;
    } else if (offset < -kMaxOffsetSeconds) {
        offset = -kMaxOffsetSeconds;
    }
    offsetSeconds_ = offset;
    if (weekdayWritten) {
        weekdaySkew_ = mod((f.weekday - 1) - tm.tm_wday, 7);
    }
}

uint8_t Cmos::encode(int value) const {
    const unsigned v = static_cast<unsigned>(mod(value, 100));
    if (registerB_ & kRegisterBBinary) {
        return static_cast<uint8_t>(v);
    }
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

std::optional<int> Cmos::decode(uint8_t value, int min, int max) const {
    int v = value;
    if (!(registerB_ & kRegisterBBinary)) {
        const int high = value >> 4;
        const int low = value & 0x0F;
        if (high > 9 || low > 9) {
            return std::nullopt;
        }
        v = high * 10 + low;
    }
    if (v < min || v > max) {
        return std::nullopt;
    }
    return v;
}

uint8_t Cmos::readClockRegister(uint8_t index) const {
    const Fields f = currentFields();
    switch (index) {
        case kSeconds:
            return encode(f.second);
        case kMinutes:
            return encode(f.minute);
        case kHours: {
            if (registerB_ & kRegisterB24Hour) {
                return encode(f.hour);
            }
            const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
            return static_cast<uint8_t>(encode(hour12) | (f.hour >= 12 ? 0x80 : 0x00));
        }
        case kWeekday:
            return encode(f.weekday);
        case kDayOfMonth:
            return encode(f.day);
        case kMonth:
            return encode(f.month);
        case kYear:
            return encode(mod(f.year, 100));
        case kCentury:
            return encode(mod(f.year / 100, 100));
        default:
            return 0;
    }
}

void Cmos::writeClockRegister(uint8_t index, uint8_t value) {
    Fields f = currentFields();
    bool valid = false;
    const auto take = [&valid](int& field, std::optional<int> decoded) {
        if (decoded) {
            field = *decoded;
            valid = true;
        }
    };
    switch (index) {
        case kSeconds:
            take(f.second, decode(value, 0, 59));
            break;
        case kMinutes:
            take(f.minute, decode(value, 0, 59));
            break;
        case kHours:
            if (registerB_ & kRegisterB24Hour) {
                take(f.hour, decode(value, 0, 23));
            } else if (const auto hour12 = decode(value & 0x7F, 1, 12)) {
                take(f.hour, *hour12 % 12 + ((value & 0x80) ? 12 : 0));
            }
            break;
        case kWeekday:
            take(f.weekday, decode(value, 1, 7));
            break;
        case kDayOfMonth:
            take(f.day, decode(value, 1, 31));
            break;
        case kMonth:
            take(f.month, decode(value, 1, 12));
            break;
        case kYear:
            if (const auto year = decode(value, 0, 99)) {
                take(f.year, f.year - mod(f.year, 100) + *year);
            }
            break;
        case kCentury:
            if (const auto century = decode(value, 0, 99)) {
                take(f.year, *century * 100 + mod(f.year, 100));
            }
            break;
        default:
            break;
    }
    if (!valid) {
        return;  // not a valid value in the current format
    }
    const bool weekdayWritten = index == kWeekday;
    if (latched_) {
        latched_ = f;
        latchedWeekdayWritten_ = latchedWeekdayWritten_ || weekdayWritten;
        return;
    }
    commit(f, weekdayWritten);
}

void Cmos::writeRegisterB(uint8_t value) {
    const bool wasSet = registerB_ & kRegisterBSet;
    const bool isSet = value & kRegisterBSet;
    if (!wasSet && isSet) {
        latched_ = runningFields();
        latchedWeekdayWritten_ = false;
    } else if (wasSet && !isSet) {
        if (latched_) {
            commit(*latched_, latchedWeekdayWritten_);
        }
        latched_.reset();
        latchedWeekdayWritten_ = false;
    }
    if (isSet) {
        value &= static_cast<uint8_t>(~kRegisterBUpdateInterruptEnable);
    }
    registerB_ = value;
}

uint8_t Cmos::readStandard(uint8_t index) {
    index &= kIndexMask;
    if (isClockRegister(index)) {
        return readClockRegister(index);
    }
    switch (index) {
        case kRegisterA:
            return static_cast<uint8_t>(registerA_ |
                                        (updateInProgress() ? kRegisterAUpdateInProgress : 0));
        case kRegisterB:
            return registerB_;
        case kRegisterC:
            return 0x00;
        case kRegisterD:
            return kRegisterDValue;
        default:
            return standard_[index];
    }
}

void Cmos::writeStandard(uint8_t index, uint8_t value) {
    index &= kIndexMask;
    if (isClockRegister(index)) {
        writeClockRegister(index, value);
        return;
    }
    switch (index) {
        case kRegisterA:
            registerA_ = value & 0x7F;
            break;
        case kRegisterB:
            writeRegisterB(value);
            break;
        case kRegisterC:
        case kRegisterD:
            break;  // read-only
        default:
            standard_[index] = value;
            break;
    }
}

uint8_t Cmos::readExtended(uint8_t index) {
    return extended_[index & kIndexMask];
}

void Cmos::writeExtended(uint8_t index, uint8_t value) {
    extended_[index & kIndexMask] = value;
}

std::optional<uint8_t> Cmos::read(uint32_t index) {
    if (index > 0xFF) {
        return std::nullopt;
    }
    const auto i = static_cast<uint8_t>(index);
    return i < 0x80 ? readStandard(i) : readExtended(i);
}

bool Cmos::write(uint32_t index, uint8_t value) {
    if (index > 0xFF) {
        return false;
    }
    const auto i = static_cast<uint8_t>(index);
    if (i < 0x80) {
        writeStandard(i, value);
    } else {
        writeExtended(i, value);
    }
    return true;
}

Cmos::Snapshot Cmos::snapshot() const {
    Snapshot s;
    for (uint8_t i = 0; i < 0x80; ++i) {
        s.standard[i] = isClockRegister(i) ? 0x00 : standard_[i];
    }
    s.standard[kRegisterA] = registerA_;
    s.standard[kRegisterB] = registerB_;
    s.standard[kRegisterC] = 0x00;
    s.standard[kRegisterD] = kRegisterDValue;
    s.extended = extended_;
    s.clockOffsetSeconds = offsetSeconds_;
    s.weekdaySkew = static_cast<uint8_t>(weekdaySkew_);
    return s;
}

void Cmos::restore(const Snapshot& s) {
    for (uint8_t i = 0; i < 0x80; ++i) {
        const bool isRegister = i >= kRegisterA && i <= kRegisterD;
        standard_[i] = isClockRegister(i) || isRegister ? 0x00 : s.standard[i];
    }
    extended_ = s.extended;
    registerA_ = s.standard[kRegisterA] & 0x7F;
    offsetSeconds_ = s.clockOffsetSeconds;
    if (offsetSeconds_ > kMaxOffsetSeconds) {
        offsetSeconds_ = kMaxOffsetSeconds;
    } else if (offsetSeconds_ < -kMaxOffsetSeconds) {
        offsetSeconds_ = -kMaxOffsetSeconds;
    }
    weekdaySkew_ = s.weekdaySkew % 7;
    registerB_ = s.standard[kRegisterB];
    latched_.reset();
    latchedWeekdayWritten_ = false;
    if (registerB_ & kRegisterBSet) {
        latched_ = runningFields();
    }
}

}  // namespace sentrim::board
