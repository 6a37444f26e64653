// Fuzzes the simulated watchdog driver with a run of requests on one watchdog, the board clock
// moving between them.
//
// Input, repeated until it ends:
//   a code selector byte: below 0xF0 one of the driver's codes (or a neighbour that is not one),
//   else the next four bytes;
//   a capacity selector byte: below 0xF0 one of a few telling capacities, else the next four
//   bytes;
//   an input length byte (mod 96), then that many input bytes;
//   a step byte: the board clock moves on by that many milliseconds times 16.
//
// Checked: the size checks give the status worked out here from the request table, independently
// of the driver's decoder; a failure carries no output, a success exactly the request's answer
// size, which fits the capacity; the watchdog's state stays within its documented values.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "board_watchdog.h"
#include "duzi_driver.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "sentrim/dogkit/duzi_requests.h"

namespace {

namespace duzi = sentrim::duzi;
using sentrim::fuzz::FuzzInput;

// Each request's input and output sizes, as the request table gives them.
struct Request {
    uint32_t code;
    size_t input;
    size_t output;
};

constexpr Request kRequests[] = {{duzi::kGetDriverVersion, 80, 80},
                                 {duzi::kGetCapabilities, 16, 16},
                                 {duzi::kEnable, 0, 0},
                                 {duzi::kDisable, 0, 0},
                                 {duzi::kSetPreloadValues, 52, 0},
                                 {duzi::kPing, 52, 0},
                                 {duzi::kSetPrescaler, 4, 0},
                                 {duzi::kReadDownCount, 4, 4},
                                 {duzi::kSetOutputEnable, 4, 0},
                                 {duzi::kLockDevice, 0, 0},
                                 {duzi::kRouteInterrupt, 4, 0},
                                 {duzi::kSetNotificationEvent, 52, 0},
                                 {duzi::kInterruptConnect, 52, 0},
                                 {duzi::kTestCallBack, 0, 0},
                                 {duzi::kKillPciBuzzer, 0, 0},
                                 {duzi::kReadStatus, 52, 52},
                                 {duzi::kReadPreloadValue, 4, 4},
                                 {duzi::kSetMode, 4, 0},
                                 {duzi::kCheckTimeOutStatus, 4, 4},
                                 {duzi::kCheckStage1TimeOut, 4, 4},
                                 {0x223418, 0, 0} /* not a request */};
constexpr uint32_t kCapacities[] = {0, 3, 4, 15, 16, 51, 52, 79, 80, 4096};

const Request* requestOf(uint32_t code) {
    for (const Request& request : kRequests) {
        if (request.code == code && code != 0x223418) {
            return &request;
        }
    }
    return nullptr;
}

std::chrono::system_clock::time_point standingStill() {
    return std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    sentrim::board::BoardClock clock(standingStill);
    sentrim::board::BoardWatchdog watchdog(clock);

    while (!in.empty()) {
        const uint8_t codeSelector = in.byte();
        const uint32_t code =
            codeSelector < 0xF0 ? kRequests[codeSelector % std::size(kRequests)].code : in.word();
        const uint8_t capacitySelector = in.byte();
        const uint32_t capacity = capacitySelector < 0xF0
                                      ? kCapacities[capacitySelector % std::size(kCapacities)]
                                      : in.word();
        // The driver gets a copy of exactly the input's size, so a read past it is caught.
        const std::span<const uint8_t> raw = in.bytes(in.byte() % 96);
        const std::vector<uint8_t> input(raw.begin(), raw.end());

        sentrim::board::DeviceRequest request;
        request.code = code;
        request.input = input;
        request.outputCapacity = capacity;
        const sentrim::board::DriverReply reply =
            sentrim::board::handleWatchdogRequest(watchdog, request);

        const Request* known = requestOf(code);
        if (known == nullptr) {
            FUZZ_CHECK(reply.status == ENOTTY);
        } else if (input.size() < known->input) {
            FUZZ_CHECK(reply.status == EINVAL);
        } else if (capacity < known->output) {
            FUZZ_CHECK(reply.status == EMSGSIZE);
        } else if (code == duzi::kSetNotificationEvent) {
            FUZZ_CHECK(reply.status == EBADF);  // no descriptor ever comes with it here
        } else {
            FUZZ_CHECK(reply.status == 0 || reply.status == EINVAL || reply.status == EPERM);
        }
        if (reply.status != 0) {
            FUZZ_CHECK(reply.output.empty());
        } else {
            FUZZ_CHECK(known != nullptr && reply.output.size() == known->output);
            FUZZ_CHECK(reply.output.size() <= capacity);
        }

        const sentrim::board::Watchdog& model = watchdog.model();
        FUZZ_CHECK(model.stageWord() <= 2);
        FUZZ_CHECK(model.downCount(clock.now()) <= sentrim::board::Watchdog::kPreloadMax);
        FUZZ_CHECK(*model.preload(1) >= 1 &&
                   *model.preload(1) <= sentrim::board::Watchdog::kPreloadMax);
        FUZZ_CHECK(*model.preload(2) >= 1 &&
                   *model.preload(2) <= sentrim::board::Watchdog::kPreloadMax);
        FUZZ_CHECK(model.irqLine() <= sentrim::board::Watchdog::kIrqLineMax);
        FUZZ_CHECK(!watchdog.hasNotification());

        clock.step(std::chrono::milliseconds(in.byte() * 16));
        clock.runDueTimers();
    }
    return 0;
}
