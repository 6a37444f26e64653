// How far the board's real-time clock is ahead of the system clock. Both keep more than whole
// seconds, but the board's shows only whole ones: two whole-second readings taken at two moments
// can differ by one second even for the same clock. The board's clock is therefore read until
// its second changes: at that moment it stands exactly at the whole second it shows, and the
// system clock, read around that reading, gives the offset to within the reading's duration.
#pragma once

#include <ctime>
#include <optional>

namespace sentrim::tools {

// The two clocks, as the measurement reads them.
class ClockPair {
  public:
    virtual ~ClockPair() = default;
    // The moment the board's clock shows (whole seconds); empty when it cannot be read.
    virtual std::optional<std::time_t> boardMoment() = 0;
    // The system clock, in seconds with their fraction.
    virtual double systemSeconds() = 0;
    // A clock that only goes forward (seconds from any start), for how long the board's clock
    // is watched: the system clock may be set meanwhile.
    virtual double steadySeconds() = 0;
};

struct ClockOffset {
    // Seconds the board's clock is ahead of the system's (negative: behind), rounded to whole
    // ones.
    long long aheadSeconds = 0;
    // False when the board's clock did not tick while it was watched: the offset then comes from
    // one whole-second reading and may be one second off.
    bool measuredAtTick = false;
};

// How long the board's clock is watched for its tick.
inline constexpr double kLongestTickWait = 1.5;

// Measures the offset; empty when the board's clock cannot be read.
std::optional<ClockOffset> measureClockOffset(ClockPair& clocks);

}  // namespace sentrim::tools
