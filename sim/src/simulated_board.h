// A running simulated board: the board server (board_server.h) over simulated parts
// (simulated_parts.h), with the control verbs that act on them ("sensor" and "disk") on top of
// the board's own.
#pragma once

#include <functional>
#include <vector>

#include "board_server.h"
#include "scenario.h"
#include "simulated_parts.h"

namespace sentrim::sim {

struct SimulatedBoardOptions : board::BoardServerOptions {
    Scenario scenario = Scenario::kSteady;
};

// The control verbs that act on simulated parts: "sensor" and "disk".
std::vector<board::ControlVerb> simulatedPartsVerbs(SimulatedParts& parts);

namespace detail {

// Holds the parts, so that they are made before the server that reads them and outlive it.
struct PartsHolder {
    explicit PartsHolder(Scenario scenario) : parts(scenario) {}
    SimulatedParts parts;
};

}  // namespace detail

class SimulatedBoard : private detail::PartsHolder, public board::BoardServer {
  public:
    // `options.sources` is replaced by the simulated parts'.
    explicit SimulatedBoard(SimulatedBoardOptions options);

    // Runs `action` on the simulated parts on the loop thread and saves what it changed. Any
    // thread.
    void withParts(const std::function<void(SimulatedParts&)>& action);
};

}  // namespace sentrim::sim
