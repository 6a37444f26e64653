// The board the monitoring server answers for: the local calls its request handlers make. The
// server runs over the local board (server_local_board.cpp); a test or fuzzer may give it another.
#pragma once

#include <cstdint>
#include <functional>

#include "kbio_api.h"
#include "snt_api.h"

namespace sentrim::snt {

class ServerBoard {
  public:
    virtual ~ServerBoard() = default;

    // Whether the parameter store can be read (the start-up check).
    virtual bool parameterStoreReadable() = 0;

    // The local calls, with the results of the functions they stand for (1 / 0; thermal gives
    // degrees Celsius or -1).
    virtual int32_t systemInfo(SystemInfoRecord& record) = 0;  // SNTGetSystemInfo
    virtual int32_t thermal(int32_t sensor) = 0;               // SNTMonitorThermal
    virtual int32_t fanSpeed(int32_t fan, int32_t& speed, int32_t& status) = 0;  // KBIO_GetFanSpeed
    virtual int32_t voltage(int32_t selector, int32_t& millivolts) = 0;  // KBIO_MonitorVoltage
    virtual int32_t errorLog(uint8_t* buffer) = 0;  // KBIO_GetErrorLog, 65536 bytes
    virtual int32_t thermalThreshold(int32_t sensor, int32_t& threshold) = 0;
    virtual int32_t fanThreshold(int32_t fan, int32_t& enable, int32_t& firstLimit,
                                 int32_t& secondLimit) = 0;
    virtual int32_t voltageThreshold(int32_t selector, int32_t& enable, int32_t& firstLimit,
                                     int32_t& secondLimit) = 0;
    virtual int32_t setThermalThreshold(int32_t sensor, int32_t threshold) = 0;
    virtual int32_t setFanThreshold(int32_t fan, int32_t enable, int32_t firstLimit,
                                    int32_t secondLimit) = 0;
    virtual int32_t setVoltageThreshold(int32_t selector, int32_t enable, int32_t firstLimit,
                                        int32_t secondLimit) = 0;
    // A read-modify-write of the parameter record under its lock (parameter_record_edit.h).
    virtual int32_t editRecord(const std::function<bool(BiosParameterRecord&)>& change) = 0;
    // KBIO_SetErrorEventHandler(handler, userData), and the end of the process's subscription.
    virtual int32_t subscribe(ErrorEventHandler handler, uintptr_t userData) = 0;
    virtual int32_t unsubscribe() = 0;
};

// The local board through libsnt's local paths and libkbio.
ServerBoard& localServerBoard();

}  // namespace sentrim::snt
