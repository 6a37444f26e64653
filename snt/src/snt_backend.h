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

    // The threshold functions. The exports have already refused what no back-end may take
    // (setting_checks.h); a back-end checks the selector, fan or sensor itself. Getters: 1 with
    // every output written, else 0 with none written. Setters: 1 when the board took the change.
    virtual int32_t voltageThreshold(int32_t selector, int32_t* enable, int32_t* firstLimit,
                                     int32_t* secondLimit) = 0;
    virtual int32_t setVoltageThreshold(int32_t selector, int32_t enable, int32_t firstLimit,
                                        int32_t secondLimit) = 0;
    virtual int32_t fanThreshold(int32_t fan, int32_t* enable, int32_t* firstLimit,
                                 int32_t* secondLimit) = 0;
    virtual int32_t setFanThreshold(int32_t fan, int32_t enable, int32_t firstLimit,
                                    int32_t secondLimit) = 0;
    virtual int32_t thermalThreshold(int32_t sensor, int32_t* threshold) = 0;
    virtual int32_t setThermalThreshold(int32_t sensor, int32_t threshold) = 0;

    // Error events and the error log: 1 when done, else 0. errorLog writes the buffer only on
    // success.
    virtual int32_t setErrorEventHandler(ErrorEventHandler handler, uintptr_t userData) = 0;
    virtual int32_t errorLog(uint8_t* buffer) = 0;

    // The board settings and system information, with the same conventions.
    virtual int32_t setWatchdogTimer(int32_t watchdogMode, int32_t watchdogTime) = 0;
    virtual int32_t setParameters(int32_t selector, int32_t value) = 0;
    virtual int32_t systemInfo(SystemInfoRecord* record) = 0;
};

// The back-end for `session`: the local board for a null session, else the board the process's
// open session reaches. The back-ends live as long as the library.
Backend& backendFor(SessionHandle session);

// The back-ends, one file each.
Backend& localBackend();   // local_backend.cpp: libkbio.so
Backend& remoteBackend();  // remote_backend.cpp: the session with a monitoring server

}  // namespace sentrim::snt
