// The items of the remote protocol: what each item number stands for and which requests exist
// for it (a reading 0x0002nnnn, a threshold read 0x0012nnnn, a write 0x0014nnnn).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sentrim::snt::protocol {

enum class Subject : uint8_t {
    SystemInfo,
    Temperature,     // selector: the sensor, 1 or 0
    Fan,             // selector: the fan, 0, 1, 2 or 4
    Voltage,         // selector: the voltage selector bit
    BoardParameter,  // selector: the board parameter, 1, 2 or 4
    Watchdog,
    ErrorLog,
};

enum class Operation : uint8_t { Read, ThresholdRead, Write };

struct Item {
    uint16_t number;
    Subject subject;
    int32_t selector;  // 0 for the subjects that have none
    bool read;
    bool thresholdRead;
    bool write;

    bool has(Operation operation) const;
};

// Every item, in item-number order (0x0001 to 0x0016).
std::span<const Item> items();

// The item of a subject and selector (the selector is ignored for system information, the
// watchdog and the error log); null when the protocol has none (fan 3, voltage selector 3,
// sensor 2, ...).
const Item* findItem(Subject subject, int32_t selector = 0);

// The request group of an operation and the code of that request for an item.
uint32_t groupOf(Operation operation);
uint32_t requestCode(Operation operation, const Item& item);

// A defined request code of the three groups, decoded. Empty for every other code (the event
// requests included, see protocol_codes.h).
struct ItemRequest {
    Operation operation;
    const Item& item;
};
std::optional<ItemRequest> decodeItemRequest(uint32_t code);

// The server takes only the 8 header bytes of these requests (clients send them with length 0);
// of every other request it takes the whole message.
bool takesHeaderOnly(uint32_t code);

}  // namespace sentrim::snt::protocol
