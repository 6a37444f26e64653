// The board's real-time clock as sentrimctl shows it, read from the CMOS through libkbio.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace sentrim::tools {

// The clock's registers decoded; the board keeps local time.
struct BoardTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The board's time once no update is in progress (a few tries); empty when the CMOS cannot be
// read or stays in its update.
std::optional<BoardTime> readBoardTime();

// "YYYY-MM-DD hh:mm:ss".
std::string boardTimeText(const BoardTime& time);

// The moment the board's time names, read as local time; empty when it names none.
std::optional<std::time_t> boardTimeMoment(const BoardTime& time);

// readBoardTime() as text.
std::optional<std::string> readBoardClock();

}  // namespace sentrim::tools
