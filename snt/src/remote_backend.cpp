// A board reached through the process's session: every function checks its selector against
// the protocol's items, sends its request and waits for the answer (remote_session.h). Outputs
// are written only from a success answer long enough for every word the function reads; a
// failure answer, a short answer, a time-out or a broken connection leaves them untouched.
#include <cstring>
#include <optional>

#include "remote_session.h"
#include "sentrim/snt/answer_kinds.h"
#include "sentrim/snt/protocol_codes.h"
#include "sentrim/snt/protocol_requests.h"
#include "snt_backend.h"

namespace sentrim::snt {

namespace {

using protocol::AnswerKind;
using protocol::Subject;
using Payload = std::span<const uint8_t>;

constexpr size_t index(AnswerKind kind) {
    return static_cast<size_t>(kind);
}

// Sends `request` (none: the selector has no request, nothing is sent) and reports whether a
// success answer came whose payload `copyOut` took.
bool exchange(AnswerKind kind, const std::optional<protocol::Message>& request,
              const AnswerHandover::CopyOut& copyOut, const std::function<void()>& afterSend = {}) {
    if (!request) {
        return false;
    }
    return RemoteSession::instance().call(index(kind), request->bytes(), copyOut, afterSend) ==
           AnswerHandover::Outcome::Answered;
}

bool noPayloadNeeded(Payload) {
    return true;
}

// Copies the first `count` payload words into `outputs` (all or none).
template <size_t count>
AnswerHandover::CopyOut wordsInto(std::array<int32_t*, count> outputs) {
    return [outputs](Payload payload) {
        std::array<uint32_t, count> words{};
        for (size_t i = 0; i < count; ++i) {
            const auto word = protocol::payloadWord(payload, i);
            if (!word) {
                return false;
            }
            words[i] = *word;
        }
        for (size_t i = 0; i < count; ++i) {
            *outputs[i] = static_cast<int32_t>(words[i]);
        }
        return true;
    };
}

// Copies a fixed-size block from the front of the payload.
AnswerHandover::CopyOut blockInto(uint8_t* out, size_t size) {
    return [out, size](Payload payload) {
        if (payload.size() < size) {
            return false;
        }
        std::memcpy(out, payload.data(), size);
        return true;
    };
}

class RemoteBackend final : public Backend {
  public:
    int32_t voltage(int32_t selector, int32_t* millivolts) override {
        if (millivolts == nullptr) {
            return 0;
        }
        return exchange(AnswerKind::Voltage, protocol::readingRequest(Subject::Voltage, selector),
                        wordsInto<1>({millivolts}));
    }

    int32_t thermal(int32_t sensor, int32_t*) override {
        const auto request = protocol::readingRequest(Subject::Temperature, sensor);
        if (!request) {
            return 0;  // an unknown sensor is refused before sending, with 0 rather than -1
        }
        int32_t word = 0;
        if (!exchange(AnswerKind::Temperature, request, wordsInto<1>({&word}))) {
            return -1;
        }
        // The low byte as a signed 8-bit number; the state is not sent and never written.
        return static_cast<int8_t>(static_cast<uint8_t>(word & 0xFF));
    }

    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override {
        if (speed == nullptr || status == nullptr) {
            return 0;
        }
        return exchange(AnswerKind::FanSpeed, protocol::readingRequest(Subject::Fan, fan),
                        wordsInto<2>({speed, status}));
    }

    int32_t voltageThreshold(int32_t selector, int32_t* enable, int32_t* firstLimit,
                             int32_t* secondLimit) override {
        return limitsRead(AnswerKind::VoltageThresholdRead, Subject::Voltage, selector, enable,
                          firstLimit, secondLimit);
    }
    int32_t setVoltageThreshold(int32_t selector, int32_t enable, int32_t firstLimit,
                                int32_t secondLimit) override {
        return exchange(AnswerKind::VoltageThresholdWrite,
                        protocol::limitsWriteRequest(Subject::Voltage, selector, enable, firstLimit,
                                                     secondLimit),
                        noPayloadNeeded);
    }
    int32_t fanThreshold(int32_t fan, int32_t* enable, int32_t* firstLimit,
                         int32_t* secondLimit) override {
        return limitsRead(AnswerKind::FanThresholdRead, Subject::Fan, fan, enable, firstLimit,
                          secondLimit);
    }
    int32_t setFanThreshold(int32_t fan, int32_t enable, int32_t firstLimit,
                            int32_t secondLimit) override {
        return exchange(
            AnswerKind::FanThresholdWrite,
            protocol::limitsWriteRequest(Subject::Fan, fan, enable, firstLimit, secondLimit),
            noPayloadNeeded);
    }
    int32_t thermalThreshold(int32_t sensor, int32_t* threshold) override {
        if (threshold == nullptr) {
            return 0;
        }
        return exchange(AnswerKind::TemperatureThresholdRead,
                        protocol::thresholdReadRequest(Subject::Temperature, sensor),
                        wordsInto<1>({threshold}));
    }
    int32_t setThermalThreshold(int32_t sensor, int32_t threshold) override {
        return exchange(AnswerKind::TemperatureThresholdWrite,
                        protocol::thermalThresholdWriteRequest(sensor, threshold), noPayloadNeeded);
    }

    int32_t setErrorEventHandler(ErrorEventHandler handler, uintptr_t userData) override {
        AnswerHandover& handover = RemoteSession::instance().handover();
        return exchange(
            AnswerKind::EventSubscription, protocol::subscriptionRequest(handler != nullptr),
            [&](Payload) {
                // Stored while the receiver waits for this caller, so no event that follows
                // the answer finds the handler missing. A null handler leaves the stored one.
                if (handler != nullptr) {
                    handover.setHandler(handler);
                }
                return true;
            },
            // The user data is replaced once the request is out, whatever the answer says.
            [&] { handover.setUserData(userData); });
    }

    int32_t errorLog(uint8_t* buffer) override {
        return exchange(AnswerKind::ErrorLog, protocol::readingRequest(Subject::ErrorLog),
                        blockInto(buffer, protocol::kErrorLogLength));
    }

    int32_t setWatchdogTimer(int32_t watchdogMode, int32_t watchdogTime) override {
        return exchange(AnswerKind::WatchdogWrite,
                        protocol::watchdogWriteRequest(watchdogMode, watchdogTime),
                        noPayloadNeeded);
    }
    int32_t setParameters(int32_t selector, int32_t value) override {
        return exchange(AnswerKind::ParameterWrite,
                        protocol::boardParameterWriteRequest(selector, value), noPayloadNeeded);
    }
    int32_t systemInfo(SystemInfoRecord* record) override {
        if (record == nullptr) {
            return 0;
        }
        return exchange(AnswerKind::SystemInfo, protocol::readingRequest(Subject::SystemInfo),
                        blockInto(record->bytes, sizeof record->bytes));
    }

  private:
    static int32_t limitsRead(AnswerKind kind, Subject subject, int32_t selector, int32_t* enable,
                              int32_t* firstLimit, int32_t* secondLimit) {
        if (enable == nullptr || firstLimit == nullptr || secondLimit == nullptr) {
            return 0;
        }
        // The answer carries secondLimit, firstLimit, enable.
        return exchange(kind, protocol::thresholdReadRequest(subject, selector),
                        wordsInto<3>({secondLimit, firstLimit, enable}));
    }
};

}  // namespace

Backend& remoteBackend() {
    static RemoteBackend backend;
    return backend;
}

}  // namespace sentrim::snt
