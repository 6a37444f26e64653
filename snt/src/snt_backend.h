// The board a call of the monitoring API reaches. Every export resolves its session argument
// into one back-end and delegates to it; a back-end keeps the export's conventions (results,
// which outputs are written and when), so the exports only translate exceptions.
#pragma once

#include <cstdint>

#include "snt_api.h"

namespace sentrim::snt {

class Backend {
  public:
    virtual ~Backend() = default;

    // SNTMonitorVoltage: 1 with *millivolts written, else 0.
    virtual int32_t voltage(int32_t selector, int32_t* millivolts) = 0;
    // SNTMonitorThermal: degrees Celsius, or -1 for failure; *state (when not null) is written
    // only on success.
    virtual int32_t thermal(int32_t sensor, int32_t* state) = 0;
    // SNTGetFanSpeed: 1 with *speed and *status written, else 0.
    virtual int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) = 0;
};

// The back-end for `session`: the local board for a null session, else the board the session
// reaches. The back-ends live as long as the library.
Backend& backendFor(SessionHandle session);

// The back-ends, one file each.
Backend& localBackend();               // local_backend.cpp: libkbio.so
Backend& unconnectedSessionBackend();  // unconnected_session_backend.cpp

}  // namespace sentrim::snt
