// The monitoring server's board: the local paths of the monitoring API (a null session) and the
// hardware library's functions, as each request handler names them.
#include "parameter_record_edit.h"
#include "server_board.h"

namespace sentrim::snt {

namespace {

// Holds no data of its own: each call goes straight through to a library function and hands back
// its result unchanged, so the 1 / 0 and -1 conventions of ServerBoard rest on those functions.
class LocalServerBoard final : public ServerBoard {
  public:
    // Reads the whole record into a scratch copy and throws it away; only whether the read worked
    // matters here.
    bool parameterStoreReadable() override {
        BiosParameterRecord scratch;
        return readParameterRecord(scratch);
    }
    int32_t systemInfo(SystemInfoRecord& record) override {
        return SNTGetSystemInfo(&record, nullptr);
    }
    int32_t thermal(int32_t sensor) override { return SNTMonitorThermal(sensor, nullptr, nullptr); }
    // The KBIO functions take no session argument, unlike the SNT ones, which need the trailing
    // null to stay on the local path.
    int32_t fanSpeed(int32_t fan, int32_t& speed, int32_t& status) override {
        return KBIO_GetFanSpeed(fan, &speed, &status);
    }
    int32_t voltage(int32_t selector, int32_t& millivolts) override {
        return KBIO_MonitorVoltage(selector, &millivolts);
    }
    // The buffer is read as well as written: its first word tells which log is wanted, so the
    // caller must set that word before the call and provide 65536 bytes.
    int32_t errorLog(uint8_t* buffer) override { return KBIO_GetErrorLog(buffer); }
    int32_t thermalThreshold(int32_t sensor, int32_t& threshold) override {
        return SNTGetThermalThreshold(sensor, &threshold, nullptr);
    }
    int32_t fanThreshold(int32_t fan, int32_t& enable, int32_t& firstLimit,
                         int32_t& secondLimit) override {
        return SNTGetFanThreshold(fan, &enable, &firstLimit, &secondLimit, nullptr);
    }
    int32_t voltageThreshold(int32_t selector, int32_t& enable, int32_t& firstLimit,
                             int32_t& secondLimit) override {
        return SNTGetVoltageThreshold(selector, &enable, &firstLimit, &secondLimit, nullptr);
    }
    int32_t setThermalThreshold(int32_t sensor, int32_t threshold) override {
        return SNTSetThermalThreshold(sensor, threshold, nullptr);
    }
    int32_t setFanThreshold(int32_t fan, int32_t enable, int32_t firstLimit,
                            int32_t secondLimit) override {
        return SNTSetFanThreshold(fan, enable, firstLimit, secondLimit, nullptr);
    }
    int32_t setVoltageThreshold(int32_t selector, int32_t enable, int32_t firstLimit,
                                int32_t secondLimit) override {
        return SNTSetVoltageThreshold(selector, enable, firstLimit, secondLimit, nullptr);
    }
    int32_t editRecord(const std::function<bool(BiosParameterRecord&)>& change) override {
        return editParameterRecord(change);
    }
    int32_t subscribe(ErrorEventHandler handler, uintptr_t userData) override {
        return KBIO_SetErrorEventHandler(handler, userData);
    }
    // A null handler ends the process's one subscription, whoever made it, so no handler or
    // context is needed to name it.
    int32_t unsubscribe() override { return SNTSetErrorEventHandler(nullptr, nullptr, 0); }
};

}  // namespace

// The board is built on the first call, which C++ makes safe between threads, and the same object
// is returned from then on. Callers keep the reference and must not delete it.
ServerBoard& localServerBoard() {
    static LocalServerBoard board;
    return board;
}

}  // namespace sentrim::snt
