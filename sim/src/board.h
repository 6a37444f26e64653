// One simulated board: the device models wired together. Not thread-safe; BoardSimulator
// serialises every access.
#pragma once

#include <chrono>

#include "cmos.h"
#include "pci_bus.h"
#include "port_space.h"
#include "sensors.h"

namespace boardsim {

struct Board {
    Board(Scenario scenario, WallClock clock)
        : cmos(std::move(clock)),
          pci(PciBus::standardBoard()),
          ports(cmos, pci),
          sensors(scenario) {}
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Cmos cmos;
    PciBus pci;
    PortSpace ports;
    Sensors sensors;
};

}  // namespace boardsim
