// The kinds of answer a session client waits for. Each kind has its own answer signal in the
// client; an answer is matched to its caller by its kind alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sentrim::snt::protocol {

enum class AnswerKind : uint8_t {
    Temperature,
    Voltage,
    FanSpeed,
    TemperatureThresholdRead,
    FanThresholdRead,
    VoltageThresholdRead,
    EventSubscription,
    SystemInfo,
    ErrorLog,
    TemperatureThresholdWrite,
    VoltageThresholdWrite,
    FanThresholdWrite,
    WatchdogWrite,
    ParameterWrite,
};
inline constexpr size_t kAnswerKindCount = 14;

// The kind of an answer or failure answer code; empty for every code that is no answer of this
// protocol (requests, events, answers to items that have no such request, unknown codes).
std::optional<AnswerKind> answerKind(uint32_t code);

}  // namespace sentrim::snt::protocol
