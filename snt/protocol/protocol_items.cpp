/*
 * Holds the fixed table of everything a request can address and converts between table entries and
 * request codes. A code is an operation's group combined with an item number. On the way out,
 * findItem picks the entry for a subject and selector and requestCode forms the code; on the way
 * in, decodeItemRequest reverses this and also checks that the item allows the operation. The
 * table is constant, so pointers and spans into it stay valid.
 */
#include "sentrim/snt/protocol_items.h"

#include <array>

#include "sentrim/snt/protocol_codes.h"

namespace sentrim::snt::protocol {

namespace {

// The entry with number n must stand at index n - 1, without gaps, because decodeItemRequest
// indexes by number and takes the table's size as the highest valid one.
constexpr std::array<Item, 22> kItems{{
    // number, subject, selector, read, threshold read, write
    {0x0001, Subject::SystemInfo, 0, true, false, false},
    {0x0002, Subject::Temperature, 1, true, true, true},
    {0x0003, Subject::Temperature, 0, true, true, true},
    {0x0004, Subject::Fan, 0, true, true, true},
    {0x0005, Subject::Fan, 1, true, true, true},
    {0x0006, Subject::Fan, 2, true, true, true},
    {0x0007, Subject::Fan, 4, true, true, true},
    {0x0008, Subject::BoardParameter, 1, false, false, true},
    {0x0009, Subject::Watchdog, 0, false, false, true},
    {0x000A, Subject::ErrorLog, 0, true, false, false},
    // The voltage items do not follow the order of the selector bits.
    {0x000B, Subject::Voltage, 512, true, true, true},
    {0x000C, Subject::Voltage, 32, true, true, true},
    {0x000D, Subject::Voltage, 16, true, true, true},
    {0x000E, Subject::Voltage, 4, true, true, true},
    {0x000F, Subject::Voltage, 8, true, true, true},
    {0x0010, Subject::Voltage, 1, true, true, true},
    {0x0011, Subject::Voltage, 2, true, true, true},
    {0x0012, Subject::Voltage, 64, true, true, true},
    {0x0013, Subject::Voltage, 256, true, true, true},
    {0x0014, Subject::Voltage, 128, true, true, true},
    {0x0015, Subject::BoardParameter, 2, false, false, true},
    {0x0016, Subject::BoardParameter, 4, false, false, true},
}};

// Subjects with a single item have no selector to tell entries apart; findItem then ignores the
// one it is given, so Watchdog with any selector finds item 0x0009.
bool hasSelector(Subject subject) {
    return subject != Subject::SystemInfo && subject != Subject::Watchdog &&
           subject != Subject::ErrorLog;
}

}  // namespace

bool Item::has(Operation operation) const {
    switch (operation) {
        case Operation::Read:
            return read;
        case Operation::ThresholdRead:
            return thresholdRead;
        case Operation::Write:
            return write;
    }
    return false;
}

std::span<const Item> items() {
    return kItems;
}

// Null when no entry fits, for example Voltage with selector 3: selectors are compared whole, not
// as a mask of bits.
const Item* findItem(Subject subject, int32_t selector) {
    for (const Item& item : kItems) {
        if (item.subject == subject && (!hasSelector(subject) || item.selector == selector)) {
            return &item;
        }
    }
    return nullptr;
}

uint32_t groupOf(Operation operation) {
    switch (operation) {
        case Operation::Read:
            return kReadGroup;
        case Operation::ThresholdRead:
            return kThresholdReadGroup;
        case Operation::Write:
            return kWriteGroup;
    }
    return 0;
}

// The item should allow the operation; this is not checked here, and decodeItemRequest turns down
// a code for an operation the item lacks.
uint32_t requestCode(Operation operation, const Item& item) {
    return groupOf(operation) | item.number;
}

std::optional<ItemRequest> decodeItemRequest(uint32_t code) {
    const uint32_t number = code & kItemMask;
    // Zero has to be refused before number - 1 is formed, as the unsigned value would wrap round.
    // With 22 entries, 0x0016 is the last number accepted and 0x0017 is refused.
    if (number == 0 || number > kItems.size()) {
        return std::nullopt;
    }
    const Item& item = kItems[number - 1];
    for (Operation operation : {Operation::Read, Operation::ThresholdRead, Operation::Write}) {
        if ((code & kGroupMask) == groupOf(operation) && item.has(operation)) {
            return ItemRequest{operation, item};
        }
    }
    return std::nullopt;
}

bool takesHeaderOnly(uint32_t code) {
    // The two literals are the numbers of the system information and error log items in kItems and
    // must be kept in step with that table.
    return code == (kReadGroup | 0x0001) || code == (kReadGroup | 0x000A) ||
           isSubscriptionRequest(code);
}

}  // namespace sentrim::snt::protocol
