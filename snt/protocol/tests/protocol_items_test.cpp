// The item table: which request codes exist, what they address, and how the server frames them.
#include <gtest/gtest.h>

#include "sentrim/snt/protocol_codes.h"
#include "sentrim/snt/protocol_items.h"

namespace {

using namespace sentrim::snt::protocol;

// Checks decoding in both directions: a defined code must give the listed operation, subject and
// selector, and encoding that result must give the same code back.
TEST(ProtocolItems, RequestCodesDecodeToTheirOperationAndSubject) {
    struct Case {
        uint32_t code;
        // When false, the remaining fields are placeholders and are not compared.
        bool defined;
        Operation operation;
        Subject subject;
        int32_t selector;
    };
    // 0x12000C splits into the group 0x120000, a threshold read, and item 0x0C, which is voltage
    // selector 32. Selectors do not follow the item numbers: 0x0F is selector 8 and 0x10 is
    // selector 1.
    const Case cases[] = {
        {0x20001, true, Operation::Read, Subject::SystemInfo, 0},
        {0x20002, true, Operation::Read, Subject::Temperature, 1},
        {0x20003, true, Operation::Read, Subject::Temperature, 0},
        {0x20005, true, Operation::Read, Subject::Fan, 1},
        {0x20007, true, Operation::Read, Subject::Fan, 4},
        {0x2000A, true, Operation::Read, Subject::ErrorLog, 0},
        {0x2000B, true, Operation::Read, Subject::Voltage, 512},
        {0x2000F, true, Operation::Read, Subject::Voltage, 8},
        {0x20010, true, Operation::Read, Subject::Voltage, 1},
        {0x20013, true, Operation::Read, Subject::Voltage, 256},
        {0x20014, true, Operation::Read, Subject::Voltage, 128},
        {0x120006, true, Operation::ThresholdRead, Subject::Fan, 2},
        {0x12000C, true, Operation::ThresholdRead, Subject::Voltage, 32},
        {0x140002, true, Operation::Write, Subject::Temperature, 1},
        {0x140008, true, Operation::Write, Subject::BoardParameter, 1},
        {0x140009, true, Operation::Write, Subject::Watchdog, 0},
        {0x14000D, true, Operation::Write, Subject::Voltage, 16},
        {0x140015, true, Operation::Write, Subject::BoardParameter, 2},
        {0x140016, true, Operation::Write, Subject::BoardParameter, 4},
        // Dashes of the table, item numbers outside it, other groups.
        {0x20008, false, {}, {}, 0},
        {0x20009, false, {}, {}, 0},
        {0x20015, false, {}, {}, 0},
        {0x120001, false, {}, {}, 0},
        {0x120008, false, {}, {}, 0},
        {0x12000A, false, {}, {}, 0},
        {0x140001, false, {}, {}, 0},
        {0x14000A, false, {}, {}, 0},
        {0x20000, false, {}, {}, 0},
        {0x20017, false, {}, {}, 0},
        {0x2FFFF, false, {}, {}, 0},
        {0x30010, false, {}, {}, 0},
        {0x420000, false, {}, {}, 0},
        {0x440000, false, {}, {}, 0},
        {0x400000, false, {}, {}, 0},
        {0x10020010, false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const std::optional<ItemRequest> decoded = decodeItemRequest(c.code);
        // A mismatch here leaves the whole test, so the rows after it are not run.
        ASSERT_EQ(decoded.has_value(), c.defined);
        if (decoded) {
            EXPECT_EQ(decoded->operation, c.operation);
            EXPECT_EQ(decoded->item.subject, c.subject);
            EXPECT_EQ(decoded->item.selector, c.selector);
            EXPECT_EQ(requestCode(decoded->operation, decoded->item), c.code);
        }
    }
}

// Pins the lookup from selector to item number, which decides the request code a client sends.
TEST(ProtocolItems, EverySelectorOfTheApiFindsItsItemAndNoOtherDoes) {
    EXPECT_EQ(items().size(), 22u);
    // The order matters: position i must belong to item 0x0B + i. So 512 at position 0 is 0x0B, 1
    // at position 5 is 0x10 and 128 at position 9 is 0x14.
    const int32_t voltages[] = {512, 32, 16, 4, 8, 1, 2, 64, 256, 128};
    for (size_t i = 0; i < std::size(voltages); ++i) {
        const Item* item = findItem(Subject::Voltage, voltages[i]);
        // Stops the test before the next line would dereference a null item.
        ASSERT_NE(item, nullptr) << voltages[i];
        EXPECT_EQ(item->number, 0x0B + i);
    }
    // The fan number is no offset into the items, because there is no fan 3: fan 4 sits at
    // position 3 and is item 0x07.
    const int32_t fans[] = {0, 1, 2, 4};
    for (size_t i = 0; i < std::size(fans); ++i) {
        EXPECT_EQ(findItem(Subject::Fan, fans[i])->number, 0x04 + i);
    }
    EXPECT_EQ(findItem(Subject::BoardParameter, 1)->number, 0x08);
    EXPECT_EQ(findItem(Subject::BoardParameter, 4)->number, 0x16);
    // The watchdog has no selector, so an arbitrary one must still find its item.
    EXPECT_EQ(findItem(Subject::Watchdog, 123)->number, 0x09);
    // Selectors are matched whole: 3 combines the valid bits 1 and 2 and is still refused, and
    // 1024 is the next bit above the largest one. The first entry names std::pair so that the
    // list's element type can be deduced.
    for (auto [subject, selector] : {std::pair{Subject::Voltage, 0},
                                     {Subject::Voltage, 3},
                                     {Subject::Voltage, 1024},
                                     {Subject::Fan, 3},
                                     {Subject::Fan, -1},
                                     {Subject::Temperature, 2},
                                     {Subject::BoardParameter, 3}}) {
        EXPECT_EQ(findItem(subject, selector), nullptr) << selector;
    }
}

// Guards the server's framing: header-only treatment belongs to the system information, error log
// and two event requests alone.
TEST(ProtocolItems, OnlyTheFourHeaderRequestsAreTakenWithoutTheirPayload) {
    for (uint32_t code : {0x20001u, 0x2000Au, 0x420000u, 0x440000u}) {
        EXPECT_TRUE(takesHeaderOnly(code)) << std::hex << code;
    }
    // Having no payload is not enough to be taken header-only, as the reading 0x20002 shows. Codes
    // that are no request, such as 0x20008 and 0x400000, also give false.
    for (uint32_t code : {0x20002u, 0x20010u, 0x120002u, 0x140009u, 0x400000u, 0x20008u}) {
        EXPECT_FALSE(takesHeaderOnly(code)) << std::hex << code;
    }
}

}  // namespace
