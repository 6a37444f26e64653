// A board for the server's request handlers without hardware: every reading, threshold and
// result is a value the test sets, and every call is recorded.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "server_board.h"

namespace sentrim::snt {

// Each override first records its call through `note`, then answers from the public fields.
// Outputs are written even when `result` is 0, so a failing call still leaves values behind that a
// handler must not take for a reading.
class ScriptedServerBoard final : public ServerBoard {
  public:
    int32_t result = 1;  // what every call but thermal returns
    int32_t thermalValue = 30;
    // Slot 0 is the speed, the millivolts, the thermal threshold or the first limit; slot 1 is the
    // fan status or the second limit; slot 2 is `enable`.
    int32_t values[3] = {111, 222, 1};  // the outputs, in the order of each call's arguments
    BiosParameterRecord record{};
    // A call without a selector is recorded with 0, as in "systemInfo 0"; a setter appends its
    // inputs, as in "setFanThreshold 2 1 500 900".
    std::vector<std::string> calls;  // "name selector [inputs...]"

    // `note` stands on the left so that the call is recorded even when `result` is 0; it returns
    // true, which leaves the outcome to `result`.
    bool parameterStoreReadable() override { return note("store") && result != 0; }
    int32_t systemInfo(SystemInfoRecord& info) override {
        note("systemInfo");
        std::memset(info.bytes, 0x5A, sizeof info.bytes);
        return result;
    }
    // `result` has no effect here: a failed reading is scripted through `thermalValue`.
    int32_t thermal(int32_t sensor) override {
        note("thermal", sensor);
        return thermalValue;
    }
    int32_t fanSpeed(int32_t fan, int32_t& speed, int32_t& status) override {
        note("fanSpeed", fan);
        speed = values[0];
        status = values[1];
        return result;
    }
    int32_t voltage(int32_t selector, int32_t& millivolts) override {
        note("voltage", selector);
        millivolts = values[0];
        return result;
    }
    int32_t errorLog(uint8_t* buffer) override {
        // Records 0 only if the buffer's first four bytes were all zero on entry, so a test can
        // see whether it arrived cleared there. This has to precede the fill, which overwrites
        // them.
        note("errorLog", static_cast<int32_t>(buffer[0] | buffer[1] | buffer[2] | buffer[3]));
        // The buffer must hold the full 65536 bytes.
        std::memset(buffer, 0xE1, 65536);
        return result;
    }
    int32_t thermalThreshold(int32_t sensor, int32_t& threshold) override {
        note("thermalThreshold", sensor);
        threshold = values[0];
        return result;
    }
    int32_t fanThreshold(int32_t fan, int32_t& enable, int32_t& first, int32_t& second) override {
        note("fanThreshold", fan);
        enable = values[2];
        first = values[0];
        second = values[1];
        return result;
    }
    int32_t voltageThreshold(int32_t selector, int32_t& enable, int32_t& first,
                             int32_t& second) override {
        note("voltageThreshold", selector);
        enable = values[2];
        first = values[0];
        second = values[1];
        return result;
    }
    int32_t setThermalThreshold(int32_t sensor, int32_t threshold) override {
        note("setThermalThreshold", sensor, {threshold});
        return result;
    }
    int32_t setFanThreshold(int32_t fan, int32_t enable, int32_t first, int32_t second) override {
        note("setFanThreshold", fan, {enable, first, second});
        return result;
    }
    int32_t setVoltageThreshold(int32_t selector, int32_t enable, int32_t first,
                                int32_t second) override {
        note("setVoltageThreshold", selector, {enable, first, second});
        return result;
    }
    int32_t editRecord(const std::function<bool(BiosParameterRecord&)>& change) override {
        note("editRecord");
        // With `result` 0 the change is never called, which imitates a record that could not be
        // edited.
        if (result == 0) {
            return 0;
        }
        // The change works on a copy that replaces `record` only when it returns true, so a
        // refused change leaves no partial edits.
        BiosParameterRecord edited = record;
        if (!change(edited)) {
            return 0;
        }
        record = edited;
        return 1;
    }
    int32_t subscribe(ErrorEventHandler handler, uintptr_t userData) override {
        // Records "subscribe 1" only when both the handler and its context are set; the values
        // themselves are not kept.
        note("subscribe", handler != nullptr && userData != 0 ? 1 : 0);
        return result;
    }
    int32_t unsubscribe() override {
        note("unsubscribe");
        return result;
    }

  private:
    // Returns true so that it can be used inside a condition.
    bool note(const std::string& name, int32_t selector = 0, std::vector<int32_t> inputs = {}) {
        std::string call = name + " " + std::to_string(selector);
        for (int32_t input : inputs) {
            call += " " + std::to_string(input);
        }
        calls.push_back(call);
        return true;
    }
};

}  // namespace sentrim::snt
