// What the library keeps per process: the device back-end, the driver channel on it, the
// reference reading of the negative-rail conversions, the processor temperature's history and
// the power-button start signal, and the error-event listener. The exported functions reach it
// through processState(); the operations take it as an argument, so that tests can run them over a
// back-end of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "device.h"
#include "driver_channel.h"
#include "error_event_listener.h"
#include "sentrim/platform/auto_reset_event.h"
#include "thermal_history.h"

namespace sentrim::kbio {

inline constexpr uint32_t kInitialVoltageReference = 143;

// The processor reading's state; readings from several threads take turns.
struct ProcessorThermal {
    std::mutex mutex;
    ThermalHistory history;
    int8_t thermalOffset = 0;  // the last value read from CMOS 0x7C, in half degrees
};

struct ProcessState {
    explicit ProcessState(DeviceOpener& opener) : devices(opener), driver(opener) {}

    DeviceOpener& devices;
    DriverChannel driver;
    // Raw reading of voltage channel 16, used by the negative-rail conversions.
    std::atomic<uint32_t> voltageReference{kInitialVoltageReference};
    ProcessorThermal processor;
    // Signalled by a waiter of the power button before it starts waiting.
    platform::AutoResetEvent powerButtonStart;
    // The error-event listener over the driver channel; declared after it, so it ends first.
    ErrorEventListener errorEvents{driver};
};

// The process's state over the device sockets; made on first use and never destroyed (the
// unload hook closes its channel explicitly). Throws std::bad_alloc when it cannot be made.
ProcessState& processState();

}  // namespace sentrim::kbio
