// The requests of the DUZI1 watchdog driver as this library sends them: the control codes and the
// 52-byte request block, of which each request fills only its own positions (the rest stays 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sentrim/dogkit/duzi_requests.h"

namespace sentrim::dogkit {

using namespace sentrim::duzi;  // the codes, sizes and offsets the simulated device shares

using RequestBlock = std::array<uint8_t, kRequestBlockSize>;

// The bytes of the status answer the library reads: through the last status word.
inline constexpr size_t kStatusAnswerSize = kStatus2Offset + 2;

RequestBlock notificationEventBlock(uint32_t eventHandle);
RequestBlock preloadBlock(uint32_t preload1, uint32_t preload2);
RequestBlock interruptConnectBlock();
RequestBlock irqBlock(uint32_t irq);

// The three status words of a status answer of at least kStatusAnswerSize bytes.
struct StatusWords {
    uint16_t status1 = 0;
    uint16_t status2 = 0;
    uint32_t status3 = 0;
};
StatusWords statusWords(const RequestBlock& answer);

}  // namespace sentrim::dogkit
