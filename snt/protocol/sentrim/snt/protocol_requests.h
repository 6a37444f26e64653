// Every request a session client sends, built as the bytes of one send. A builder whose subject
// and selector have no request of that kind gives nothing: the caller then fails without
// sending.
#pragma once

#include <cstdint>
#include <optional>

#include "sentrim/snt/protocol_items.h"
#include "sentrim/snt/protocol_message.h"

namespace sentrim::snt::protocol {

// A reading (0x0002nnnn, length 0): temperature (sensor), voltage (selector), fan speed (fan),
// system information, error log.
std::optional<Message> readingRequest(Subject subject, int32_t selector = 0);

// A threshold read (0x0012nnnn, length 0): temperature, fan or voltage.
std::optional<Message> thresholdReadRequest(Subject subject, int32_t selector);

// A temperature threshold write (0x00140002/3, length 4): the threshold.
std::optional<Message> thermalThresholdWriteRequest(int32_t sensor, int32_t threshold);

// A fan or voltage limits write (length 504): secondLimit, firstLimit, enable, 492 zero bytes.
std::optional<Message> limitsWriteRequest(Subject subject, int32_t selector, int32_t enable,
                                          int32_t firstLimit, int32_t secondLimit);

// A board parameter write (0x00140008/15/16, length 4): the value.
std::optional<Message> boardParameterWriteRequest(int32_t selector, int32_t value);

// The watchdog write (0x00140009, length 8): the time, then the mode.
Message watchdogWriteRequest(int32_t watchdogMode, int32_t watchdogTime);

// Start (true) or end (false) the error-event subscription (length 0).
Message subscriptionRequest(bool subscribe);

}  // namespace sentrim::snt::protocol
