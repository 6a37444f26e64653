// Everything a running simulator keeps about its board, guarded as one by BoardSimulator.
#pragma once

#include "board.h"
#include "refusal_rules.h"
#include "request_log.h"

namespace boardsim {

struct SimulatorState {
    SimulatorState(Scenario scenario, WallClock clock, BoardSources sources = {})
        : board(scenario, std::move(clock), std::move(sources)) {}

    Board board;
    RequestLog log;
    RefusalRules refusals;
};

}  // namespace boardsim
