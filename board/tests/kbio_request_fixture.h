// What the tests of the driver's request handlers share: input words, a board whose clock stands
// still (its sensors refuse every request), and the row of a table of malformed requests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <vector>

#include "board.h"
#include "kbio_driver.h"
#include "refusing_sensors.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

// The values as little-endian words, then the tail bytes.
inline std::vector<uint8_t> requestWords(std::initializer_list<uint32_t> values,
                                         std::initializer_list<uint8_t> tail = {}) {
    std::vector<uint8_t> bytes(values.size() * 4);
    size_t i = 0;
    for (const uint32_t value : values) {
        sentrim::platform::storeLe32(bytes.data() + 4 * i++, value);
    }
    bytes.insert(bytes.end(), tail);
    return bytes;
}

// A request that must fail with `status` and no output.
struct MalformedRequest {
    const char* what;
    uint32_t code;
    std::vector<uint8_t> input;
    uint32_t capacity;
    int status;
};

class KbioRequestTest : public ::testing::Test {
  protected:
    DriverReply request(uint32_t code, const std::vector<uint8_t>& input, uint32_t capacity) {
        return handleKbioRequest(board_, code, input, capacity);
    }
    // Sends each request and checks its failure; `after` checks what must not have changed.
    template <typename Check>
    void expectFailures(std::span<const MalformedRequest> cases, Check after) {
        for (const MalformedRequest& c : cases) {
            SCOPED_TRACE(c.what);
            const DriverReply reply = request(c.code, c.input, c.capacity);
            EXPECT_EQ(reply.status, uint32_t(c.status));
            EXPECT_TRUE(reply.output.empty());
            after();
        }
    }

    Board board_{[] { return std::chrono::system_clock::time_point{std::chrono::hours{1}}; },
                 refusingSources()};
};

}  // namespace sentrim::board
