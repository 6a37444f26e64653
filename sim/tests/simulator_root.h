// Options for a simulator run in process by a test, serving a root of the test's own, and a
// source clock for it that stands still.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "board_simulator.h"
#include "standing_clock.h"

namespace boardsim {

// Options for serving `root`, whose dev/ and run/ folders are made here.
inline SimulatorOptions optionsForRoot(const std::string& root) {
    std::filesystem::create_directories(root + "/dev");
    std::filesystem::create_directories(root + "/run");
    SimulatorOptions options;
    options.root = root;
    return options;
}

}  // namespace boardsim
