// Fuzzes the reader of the simulator's board state file with arbitrary text.
//
// Checked: a state it accepts keeps the weekday skew in its range, formats to text that reads
// back as the same state, and that text is stable (formatting the re-read state gives it again).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board_state_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<boardsim::BoardState> state = boardsim::parseBoardState(text);
    if (!state) {
        return 0;
    }
    FUZZ_CHECK(state->cmos.weekdaySkew <= 6);
    const std::string formatted = boardsim::formatBoardState(*state);
    const std::optional<boardsim::BoardState> reread = boardsim::parseBoardState(formatted);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(*reread == *state);
    FUZZ_CHECK(boardsim::formatBoardState(*reread) == formatted);
    return 0;
}
