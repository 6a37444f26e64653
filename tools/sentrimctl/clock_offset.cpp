#include "clock_offset.h"

#include <cmath>

namespace sentrim::tools {

std::optional<ClockOffset> measureClockOffset(ClockPair& clocks) {
    double before = clocks.systemSeconds();
    const std::optional<std::time_t> first = clocks.boardMoment();
    const double firstRead = clocks.systemSeconds();
    if (!first) {
        return std::nullopt;
    }
    const double giveUp = clocks.steadySeconds() + kLongestTickWait;
    for (;;) {
        const double start = clocks.systemSeconds();
        const std::optional<std::time_t> board = clocks.boardMoment();
        const double end = clocks.systemSeconds();
        if (!board) {
            return std::nullopt;
        }
        if (*board != *first) {
            // The tick fell between the start of the reading before and the end of this one.
            const double tick = (before + end) / 2;
            return ClockOffset{std::llround(static_cast<double>(*board) - tick), true};
        }
        if (clocks.steadySeconds() > giveUp) {
            // A clock that stands still: one reading against the system clock of its moment.
            return ClockOffset{std::llround(static_cast<double>(*first) - std::floor(firstRead)),
                               false};
        }
        before = start;
    }
}

}  // namespace sentrim::tools
