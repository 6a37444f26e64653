/*
 * Drives the watchdog driver the way a client would, through `handleWatchdogRequest` with a code,
 * input bytes, an output capacity and sometimes a descriptor. Each test gets its own
 * `BoardWatchdog` on a board clock that stands still until stepped. Stepping moves the time, and
 * `runDueTimers` then carries out the stage ends that have come due. Replies hold an errno value
 * or 0 as status, and the tests check them together with the watchdog model behind the driver.
 */
#include "duzi_driver.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "board_root.h"
#include "sentrim/dogkit/duzi_requests.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace duzi = sentrim::duzi;
namespace {

using namespace std::chrono_literals;
using sentrim::platform::loadLe16;
using sentrim::platform::loadLe32;
using sentrim::platform::storeLe16;
using sentrim::platform::storeLe32;

// Builds the 4-byte little-endian argument that the single-word requests take.
std::vector<uint8_t> word(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    storeLe32(bytes.data(), value);
    return bytes;
}

// A request block with every byte the library leaves unfilled set to 0xEE, so that the driver
// is seen not to depend on them.
std::vector<uint8_t> block() {
    return std::vector<uint8_t>(duzi::kRequestBlockSize, 0xEE);
}

std::vector<uint8_t> preloadBlock(uint32_t preload1, uint32_t preload2) {
    std::vector<uint8_t> in = block();
    storeLe32(in.data() + duzi::kPreload1Offset, preload1);
    storeLe32(in.data() + duzi::kPreload2Offset, preload2);
    return in;
}

// The three 16-bit words 10, 5 and 1 are accepted; a caller passes another `first` to have the
// block refused.
std::vector<uint8_t> connectBlock(uint16_t first = 10) {
    std::vector<uint8_t> in = block();
    storeLe16(in.data() + duzi::kConnectOffset, first);
    storeLe16(in.data() + duzi::kConnectOffset + 2, 5);
    storeLe16(in.data() + duzi::kConnectOffset + 4, 1);
    return in;
}

std::vector<uint8_t> irqBlock(uint32_t line) {
    std::vector<uint8_t> in = block();
    storeLe32(in.data() + duzi::kIrqLineOffset, line);
    return in;
}

class DuziDriver : public ::testing::Test {
  protected:
    DriverReply send(uint32_t code, std::vector<uint8_t> input = {}, uint32_t capacity = 0,
                     int descriptor = -1) {
        DeviceRequest request;
        request.code = code;
        request.input = input;
        request.outputCapacity = capacity;
        // The request owns the descriptor from here on and closes it unless the driver keeps it,
        // so a caller that still needs its own passes a duplicate. -1 stands for none.
        request.descriptor = UniqueDescriptor(descriptor);
        return handleWatchdogRequest(watchdog_, request);
    }
    uint32_t status(uint32_t code, std::vector<uint8_t> input = {}, uint32_t capacity = 0) {
        return send(code, std::move(input), capacity).status;
    }
    uint32_t readWord(uint32_t code, uint32_t argument) {
        const DriverReply reply = send(code, word(argument), 4);
        EXPECT_EQ(reply.status, 0u);
        // A reply of the wrong size gives 0xDEAD, a value no caller expects, instead of a read
        // past the end of the output.
        return reply.output.size() == 4 ? loadLe32(reply.output.data()) : 0xDEADu;
    }

    // Declared before the watchdog, which is built on it and has to be destroyed first.
    BoardClock clock_{standingStill};
    BoardWatchdog watchdog_{clock_};
};

struct MalformedCase {
    const char* what;
    uint32_t code;
    size_t inputSize;
    uint32_t capacity;
    // An errno value, or 0 for success; it is cast to match the unsigned status of a reply.
    int status;
};

TEST_F(DuziDriver, MalformedRequestsFailWithoutTouchingTheWatchdog) {
    // Most cases miss the needed size by one byte, for example 79 of 80. Short input gives EINVAL,
    // and output room that is too small gives EMSGSIZE. Routing takes either a 4-byte word or a
    // whole block, so 8 bytes are refused although they are more than a word.
    const MalformedCase cases[] = {
        {"unknown code", 0x223418, 4, 4, ENOTTY},
        {"KBIODD code", 0x222000, 4, 4, ENOTTY},
        {"version input short", duzi::kGetDriverVersion, 79, 80, EINVAL},
        {"version output small", duzi::kGetDriverVersion, 80, 79, EMSGSIZE},
        {"capabilities input short", duzi::kGetCapabilities, 15, 16, EINVAL},
        {"capabilities output small", duzi::kGetCapabilities, 16, 15, EMSGSIZE},
        {"preloads block short", duzi::kSetPreloadValues, 51, 0, EINVAL},
        {"ping block short", duzi::kPing, 0, 0, EINVAL},
        {"notification block short", duzi::kSetNotificationEvent, 51, 0, EINVAL},
        {"connect block short", duzi::kInterruptConnect, 20, 0, EINVAL},
        {"status block short", duzi::kReadStatus, 51, 52, EINVAL},
        {"status output small", duzi::kReadStatus, 52, 51, EMSGSIZE},
        {"prescaler short", duzi::kSetPrescaler, 3, 0, EINVAL},
        {"output enable short", duzi::kSetOutputEnable, 0, 0, EINVAL},
        {"routing short", duzi::kRouteInterrupt, 3, 0, EINVAL},
        {"routing neither word nor block", duzi::kRouteInterrupt, 8, 0, EINVAL},
        {"mode short", duzi::kSetMode, 2, 0, EINVAL},
        {"down-count output small", duzi::kReadDownCount, 4, 3, EMSGSIZE},
        {"preload selector short", duzi::kReadPreloadValue, 3, 4, EINVAL},
        {"time-out output small", duzi::kCheckTimeOutStatus, 4, 0, EMSGSIZE},
        {"stage-one output small", duzi::kCheckStage1TimeOut, 4, 3, EMSGSIZE},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero bytes are valid values for every request, so only the size can fail them.
        EXPECT_EQ(status(c.code, std::vector<uint8_t>(c.inputSize, 0), c.capacity),
                  static_cast<uint32_t>(c.status));
    }
    // Compared with a newly made `Watchdog`, so a request that failed only after changing
    // something is caught.
    EXPECT_EQ(watchdog_.model().configurationWord(), Watchdog().configurationWord());
    EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kStopped);
}

struct ValueCase {
    const char* what;
    uint32_t code;
    std::vector<uint8_t> input;
    uint32_t capacity;
    int status;
};

TEST_F(DuziDriver, ValuesOutOfRangeFailAndLockedChangesAreRefused) {
    // Sizes are right here, so the value alone decides. Preloads run from 1 to 0xFFFFF, which
    // makes 0x100000 the first one too large. The last case relies on no event having been set in
    // this test.
    const ValueCase cases[] = {
        {"preload 0", duzi::kSetPreloadValues, preloadBlock(0, 10), 0, EINVAL},
        {"preload over 20 bits", duzi::kSetPreloadValues, preloadBlock(10, 0x100000), 0, EINVAL},
        {"prescaler 2", duzi::kSetPrescaler, word(2), 0, EINVAL},
        {"mode 2", duzi::kSetMode, word(2), 0, EINVAL},
        {"output 2", duzi::kSetOutputEnable, word(2), 0, EINVAL},
        {"routing 1", duzi::kRouteInterrupt, word(1), 0, EINVAL},
        {"routing 16", duzi::kRouteInterrupt, word(16), 0, EINVAL},
        {"irq line 16", duzi::kRouteInterrupt, irqBlock(16), 0, EINVAL},
        {"connect words", duzi::kInterruptConnect, connectBlock(11), 0, EINVAL},
        {"preload selector 0", duzi::kReadPreloadValue, word(0), 4, EINVAL},
        {"preload selector 3", duzi::kReadPreloadValue, word(3), 4, EINVAL},
        {"time-out selector 2", duzi::kCheckTimeOutStatus, word(2), 4, EINVAL},
        {"stage-one selector 2", duzi::kCheckStage1TimeOut, word(2), 4, EINVAL},
        {"test call-back without event", duzi::kTestCallBack, {}, 0, EINVAL},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(status(c.code, c.input, c.capacity), static_cast<uint32_t>(c.status));
    }
    // The lock comes after the range checks because it stays on for the rest of the test.
    ASSERT_EQ(status(duzi::kLockDevice), 0u);
    // The values are ones the driver takes when unlocked, so EPERM can come only from the lock. A
    // ping still succeeds, as a locked watchdog has to be kept alive, and locking twice is no
    // error.
    const ValueCase locked[] = {
        {"preloads", duzi::kSetPreloadValues, preloadBlock(10, 10), 0, EPERM},
        {"prescaler", duzi::kSetPrescaler, word(1), 0, EPERM},
        {"mode", duzi::kSetMode, word(1), 0, EPERM},
        {"output", duzi::kSetOutputEnable, word(0), 0, EPERM},
        {"routing", duzi::kRouteInterrupt, word(2), 0, EPERM},
        {"irq line", duzi::kRouteInterrupt, irqBlock(5), 0, EPERM},
        {"enable", duzi::kEnable, {}, 0, EPERM},
        {"disable", duzi::kDisable, {}, 0, EPERM},
        {"ping still works", duzi::kPing, block(), 0, 0},
        {"lock again", duzi::kLockDevice, {}, 0, 0},
    };
    for (const ValueCase& c : locked) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(status(c.code, c.input, c.capacity), static_cast<uint32_t>(c.status));
    }
}

TEST_F(DuziDriver, ConfiguresRunsAndReportsTheWatchdog) {
    EXPECT_EQ(status(duzi::kSetPreloadValues, preloadBlock(3000, 500)), 0u);
    EXPECT_EQ(readWord(duzi::kReadPreloadValue, 1), 3000u);
    EXPECT_EQ(readWord(duzi::kReadPreloadValue, 2), 500u);
    // The same code takes two forms: a block carries the IRQ line, a plain word the routing value.
    EXPECT_EQ(status(duzi::kRouteInterrupt, irqBlock(9)), 0u);
    EXPECT_EQ(status(duzi::kRouteInterrupt, word(2)), 0u);
    EXPECT_EQ(status(duzi::kInterruptConnect, connectBlock()), 0u);
    // With the output off, the end of stage two stops the watchdog without a board reset, which
    // the count of 0 below confirms.
    EXPECT_EQ(status(duzi::kSetOutputEnable, word(0)), 0u);
    EXPECT_EQ(status(duzi::kEnable), 0u);
    clock_.step(1000ms);
    // One count is one millisecond: 3000 less the 1000 stepped leaves 2000. Reading the count
    // needs no timer run.
    EXPECT_EQ(readWord(duzi::kReadDownCount, 0), 2000u);

    const DriverReply report = send(duzi::kReadStatus, block(), 52);
    ASSERT_EQ(report.status, 0u);
    ASSERT_EQ(report.output.size(), 52u);
    EXPECT_EQ(loadLe16(report.output.data() + duzi::kStatus1Offset), 0x9221);
    EXPECT_EQ(loadLe16(report.output.data() + duzi::kStatus2Offset), 1);
    EXPECT_EQ(loadLe16(report.output.data() + duzi::kStatus3Offset), 0);

    // The timer of the board clock ends both stages as board time passes them.
    clock_.step(2500ms);
    // The 2500 ms just stepped are exactly the 2000 left of stage one plus the 500 of stage two,
    // so one run has to end both.
    clock_.runDueTimers();
    EXPECT_EQ(watchdog_.model().stage(), Watchdog::Stage::kStopped);
    EXPECT_EQ(readWord(duzi::kCheckStage1TimeOut, 0), 1u);
    EXPECT_EQ(readWord(duzi::kCheckTimeOutStatus, 1), 1u);
    EXPECT_EQ(readWord(duzi::kCheckTimeOutStatus, 0), 0u);
    EXPECT_EQ(status(duzi::kKillPciBuzzer), 0u);
    EXPECT_EQ(watchdog_.model().flagsWord(), 0x1);
    EXPECT_EQ(watchdog_.boardResets(), 0u);
    EXPECT_EQ(status(duzi::kDisable), 0u);
}

TEST_F(DuziDriver, AnswersTheVersionBlockAndTheCapabilityRecord) {
    // The input is filled with 0xEE, so the zero that ends the name at byte 8 has to come from the
    // driver.
    const DriverReply version = send(duzi::kGetDriverVersion, std::vector<uint8_t>(80, 0xEE), 80);
    ASSERT_EQ(version.status, 0u);
    ASSERT_EQ(version.output.size(), 80u);
    EXPECT_EQ(loadLe32(version.output.data()), kDuziDriverVersion);
    EXPECT_EQ(loadLe32(version.output.data() + 4), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(version.output.data() + 8)),
              "DUZI1 two-stage watchdog");

    const DriverReply capabilities =
        send(duzi::kGetCapabilities, std::vector<uint8_t>(16, 0xEE), 16);
    ASSERT_EQ(capabilities.status, 0u);
    ASSERT_EQ(capabilities.output.size(), 16u);
    EXPECT_EQ(loadLe32(capabilities.output.data()), kDuziCapabilities);
    // The largest preload, the same 20-bit limit that the range cases test.
    EXPECT_EQ(loadLe32(capabilities.output.data() + 4), 0xFFFFFu);
    EXPECT_EQ(loadLe32(capabilities.output.data() + 8), 2u);
    EXPECT_EQ(loadLe32(capabilities.output.data() + 12), 0u);
}

TEST_F(DuziDriver, KeepsOnlyAnEventfdAndSignalsItWhenStageOneEnds) {
    // No descriptor came with this request, so there is nothing to keep.
    EXPECT_EQ(send(duzi::kSetNotificationEvent, block()).status, static_cast<uint32_t>(EBADF));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // A pipe end is open and writable but is not an eventfd. The request takes it over, which is
    // why only the read end is closed here.
    EXPECT_EQ(send(duzi::kSetNotificationEvent, block(), 0, pipeFds[1]).status,
              static_cast<uint32_t>(EBADF));  // the descriptor is closed with the request
    ::close(pipeFds[0]);
    EXPECT_FALSE(watchdog_.hasNotification());

    // Non-blocking, so that reading before any signal returns -1 instead of hanging the test.
    const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(event, 0);
    // The driver gets a duplicate, and the test keeps `event` to read from.
    EXPECT_EQ(send(duzi::kSetNotificationEvent, block(), 0, ::dup(event)).status, 0u);
    EXPECT_TRUE(watchdog_.hasNotification());

    uint64_t count = 0;
    EXPECT_EQ(status(duzi::kTestCallBack), 0u);
    // Reading an eventfd returns its 8-byte count and sets it back to zero, so each later count
    // covers only the signals since then.
    ASSERT_EQ(::read(event, &count, sizeof count), 8);
    EXPECT_EQ(count, 1u);

    EXPECT_EQ(status(duzi::kSetPreloadValues, preloadBlock(100, 100)), 0u);
    EXPECT_EQ(status(duzi::kEnable), 0u);
    // One millisecond short of the 100 of stage one; the next step of 1 ms reaches the end
    // exactly.
    clock_.step(99ms);
    clock_.runDueTimers();
    EXPECT_EQ(::read(event, &count, sizeof count), -1);  // not yet
    clock_.step(1ms);
    clock_.runDueTimers();
    ASSERT_EQ(::read(event, &count, sizeof count), 8);
    EXPECT_EQ(count, 1u);
    // Stage two ends with a board reset: the driver keeps its event.
    clock_.step(100ms);
    clock_.runDueTimers();
    // The output was not switched off in this test, so the end of stage two counts as a reset.
    EXPECT_EQ(watchdog_.boardResets(), 1u);
    EXPECT_TRUE(watchdog_.hasNotification());
    // One from the test call-back and one from the end of stage one; the reset adds none.
    EXPECT_EQ(watchdog_.notified(), 2u);
    ::close(event);
}

}  // namespace
}  // namespace sentrim::board
