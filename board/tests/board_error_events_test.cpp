// The driver's error events as a model: an event goes to a wait that can take it, else to the
// queue, and keeps the time it was raised at.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "board_error_events.h"
#include "pending_request.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// A wait whose reply reaches nobody (no server: as a connection whose peer is gone).
PendingRequest unanswerable(uint32_t requestId) {
    return PendingRequest(nullptr, 1, requestId, BoardErrorEvents::kTimedSize);
}

// An event that finds only waits that cannot take it is queued, not counted as delivered and
// lost; it then goes to the next wait with the time it was raised at.
TEST(BoardErrorEventsModel, AnEventNoWaitCanTakeIsQueuedWithItsTime) {
    system_clock::time_point now{seconds{1'700'000'000}};
    BoardErrorEvents events([&] { return now; });
    for (uint32_t request = 1; request <= 2; ++request) {
        ASSERT_FALSE(events.wait(unanswerable(request)).has_value());
    }
    ASSERT_EQ(events.waiting(), 2u);
    events.raise({4, 0x0001005A});
    EXPECT_EQ(events.waiting(), 0u);
    EXPECT_EQ(events.delivered(), 0u);
    ASSERT_EQ(events.queue().events().size(), 1u);
    EXPECT_EQ(events.queue().events().front().raised, now);

    now += seconds{3600};
    const std::optional<DriverReply> reply = events.wait(unanswerable(3));
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->output.size(), 16u);
    const uint8_t* out = reply->output.data();
    EXPECT_EQ(platform::loadLe32(out), 4u);
    EXPECT_EQ(platform::loadLe32(out + 4), 0x0001005Au);
    EXPECT_EQ(platform::loadLe32(out + 8), 1'700'000'000u) << "the time it was raised at";
    EXPECT_EQ(platform::loadLe32(out + 12), 0u);
    EXPECT_EQ(events.delivered(), 1u);
}

}  // namespace
}  // namespace sentrim::board
