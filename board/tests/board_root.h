// Options for a board server run in process by a test, serving a root of the test's own, with
// sensors that refuse every request (the tests here look at the board's other parts).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "board_server.h"
#include "refusing_sensors.h"
#include "standing_clock.h"

namespace sentrim::board {

// Options for serving `root`, whose dev/ and run/ folders are made here. `Options` is the board
// server's or one built on them.
template <typename Options = BoardServerOptions>
Options optionsForRoot(const std::string& root) {
    std::filesystem::create_directories(root + "/dev");
    std::filesystem::create_directories(root + "/run");
    Options options;
    options.root = root;
    options.sources.sensors = &refusingSensors();
    return options;
}

}  // namespace sentrim::board
