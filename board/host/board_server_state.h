// Everything a running board server keeps about its board, guarded as one by BoardServer.
#pragma once

#include "board.h"
#include "refusal_rules.h"
#include "request_log.h"

namespace sentrim::board {

struct BoardServerState {
    BoardServerState(WallClock clock, BoardSources sources)
        : board(std::move(clock), std::move(sources)) {}

    Board board;
    RequestLog log;
    RefusalRules refusals;
};

}  // namespace sentrim::board
