/*
 * Builds the driver's request blocks and picks the status words out of its answer; each builder
 * starts from a zeroed block and stores little-endian values at its request's offsets.
 */
#include "watchdog_requests.h"

#include "sentrim/platform/byte_order.h"

namespace sentrim::dogkit {

using platform::loadLe16;
using platform::storeLe16;
using platform::storeLe32;

RequestBlock notificationEventBlock(uint32_t eventHandle) {
    RequestBlock block{};
    storeLe32(&block[kEventHandleOffset], eventHandle);
    return block;
}

RequestBlock preloadBlock(uint32_t preload1, uint32_t preload2) {
    RequestBlock block{};
    storeLe32(&block[kPreload1Offset], preload1);
    storeLe32(&block[kPreload2Offset], preload2);
    return block;
}

RequestBlock interruptConnectBlock() {
    RequestBlock block{};
    // The three words sit two bytes apart, so word 2 starts 4 bytes past kConnectOffset.
    for (size_t i = 0; i < 3; ++i) {
        storeLe16(&block[kConnectOffset + 2 * i], kConnectWords[i]);
    }
    return block;
}

RequestBlock irqBlock(uint32_t irq) {
    RequestBlock block{};
    storeLe32(&block[kIrqLineOffset], irq);
    return block;
}

StatusWords statusWords(const RequestBlock& answer) {
    // status3 is also a 16-bit load; its wider field merely zero-extends it.
    return StatusWords{loadLe16(&answer[kStatus1Offset]), loadLe16(&answer[kStatus2Offset]),
                       loadLe16(&answer[kStatus3Offset])};
}

}  // namespace sentrim::dogkit
