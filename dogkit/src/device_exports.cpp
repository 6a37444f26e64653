// The exports that send one request to the watchdog driver and turn its answer into their result.
#include <array>
#include <cstring>

#include "device_handles.h"
#include "dogkit_api.h"
#include "export_boundary.h"
#include "message_sink.h"
#include "messages.h"
#include "sentrim/platform/byte_order.h"
#include "watchdog_requests.h"

using namespace sentrim::dogkit;
using sentrim::platform::loadLe32;
using sentrim::platform::storeLe32;

namespace {

constexpr uint32_t kSmiRouting = 16;

// A request without input or output: 1 when the driver completed it, else 0.
int32_t plainRequest(void* handle, uint32_t code) {
    // sendRequest's default `needed` of 0 makes the driver's completion alone decide the result.
    // The cause of a 0 stays in errno.
    return guarded<int32_t>(0, [&] { return sendRequest(handle, code, {}) ? 1 : 0; });
}

// A request whose input is the caller's 32-bit word: 1 / 0.
int32_t wordRequest(void* handle, uint32_t code, uint32_t value) {
    return guarded<int32_t>(0, [&] {
        // The word travels in little-endian order whatever the host's own order: 0x102 is sent as
        // the bytes 02 01 00 00.
        std::array<uint8_t, 4> input{};
        storeLe32(input.data(), value);
        return sendRequest(handle, code, input) ? 1 : 0;
    });
}

// A request that sends a 32-bit word and reads one back: the answer, or `failure`.
template <typename Result>
Result wordQuery(void* handle, uint32_t code, uint32_t value, Result failure) {
    return guarded<Result>(failure, [&] {
        std::array<uint8_t, 4> input{};
        std::array<uint8_t, 4> output{};
        storeLe32(input.data(), value);
        // Asking for all four bytes turns a shorter answer into EPROTO, so a partly filled word is
        // never decoded as a result.
        if (!sendRequest(handle, code, input, output, output.size())) {
            return failure;
        }
        return static_cast<Result>(loadLe32(output.data()));
    });
}

// A request whose input is a request block, with no answer: 1 / 0.
int32_t blockRequest(void* handle, uint32_t code, const RequestBlock& block) {
    return guarded<int32_t>(0, [&] { return sendRequest(handle, code, block) ? 1 : 0; });
}

}  // namespace

extern "C" {

DOGKIT_API uint32_t WdtGetDriverVersion(void* handle) {
    return guarded<uint32_t>(0, [&] {
        std::array<uint8_t, kVersionBlockSize> input{};
        std::array<uint8_t, kVersionBlockSize> output{};
        // The buffers are 80 bytes each, but an answer of 4 is enough because only the first
        // little-endian word is the result: the bytes 02 01 00 00 give 258.
        if (!sendRequest(handle, kGetDriverVersion, input, output, 4)) {
            return uint32_t{0};
        }
        return loadLe32(output.data());
    });
}

DOGKIT_API int32_t WdtGetCapabilities(void* handle, ZIDU_CAPABILITY_OUT_BUFF* capabilities) {
    if (capabilities == nullptr) {
        errno = EINVAL;
        return 0;
    }
    return guarded<int32_t>(0, [&] {
        std::array<uint8_t, kCapabilityRecordSize> record{};
        std::memcpy(record.data(), capabilities->bytes, record.size());
        // The answer starts as a copy of the caller's record, so bytes that the request leaves
        // unwritten come back as they were sent. No minimum length is asked for here.
        std::array<uint8_t, kCapabilityRecordSize> answer = record;
        if (!sendRequest(handle, kGetCapabilities, record, answer)) {
            return 0;
        }
        // Copied back only after success; a failed request leaves the caller's record as it was.
        std::memcpy(capabilities->bytes, answer.data(), answer.size());
        return 1;
    });
}

DOGKIT_API int32_t WdtEnable(void* handle, int32_t enable) {
    // Only exactly 1 enables. Any other value, such as 2 or -1, sends the disable request.
    return plainRequest(handle, enable == 1 ? kEnable : kDisable);
}

DOGKIT_API int32_t WdtLockDevice(void* handle) {
    return plainRequest(handle, kLockDevice);
}

DOGKIT_API int32_t WdtPing(void* handle) {
    // Unlike the lock request, which has no input, the ping carries a whole value-initialised
    // request block.
    return blockRequest(handle, kPing, RequestBlock{});
}

DOGKIT_API uint32_t WdtReadDownCount(void* handle) {
    // The word sent is 0. A failure also returns 0, so the result alone does not tell it from a
    // count that has reached zero.
    return wordQuery<uint32_t>(handle, kReadDownCount, 0, 0);
}

DOGKIT_API uint32_t WdtReadPreloadValue(void* handle, uint32_t selector) {
    // Failure is all ones here, so a preload value of 0 can still be told from an error.
    return wordQuery<uint32_t>(handle, kReadPreloadValue, selector, 0xFFFFFFFFu);
}

DOGKIT_API int32_t WdtSetPreloadValues(void* handle, WdtControl control) {
    return blockRequest(handle, kSetPreloadValues,
                        preloadBlock(control.preload1, control.preload2));
}

DOGKIT_API int32_t WdtReadStatus(void* handle, WdtControl* control) {
    if (control == nullptr) {
        errno = EINVAL;
        return 0;
    }
    return guarded<int32_t>(0, [&] {
        const RequestBlock request{};
        RequestBlock answer{};
        // An answer below kStatusAnswerSize fails before it is decoded, and the control record is
        // written only after that, so its status fields keep their old values on failure.
        if (!sendRequest(handle, kReadStatus, request, answer, kStatusAnswerSize)) {
            return 0;
        }
        const StatusWords words = statusWords(answer);
        control->status1 = words.status1;
        control->status2 = words.status2;
        control->status3 = words.status3;
        return 1;
    });
}

DOGKIT_API int32_t WdtSetMode(void* handle, uint32_t mode) {
    return wordRequest(handle, kSetMode, mode);
}

DOGKIT_API int32_t WdtSetPrescaler(void* handle, uint32_t prescaler) {
    return wordRequest(handle, kSetPrescaler, prescaler);
}

DOGKIT_API int32_t WdtSetOutputEnable(void* handle, uint32_t value) {
    return wordRequest(handle, kSetOutputEnable, value);
}

DOGKIT_API int32_t WdtRouteInterrupt(void* handle, uint32_t routing) {
    // Tested before the range check, because 16 is also above 3 and would otherwise end as EINVAL
    // without the message.
    if (routing == kSmiRouting) {
        // The message may run a function the caller supplied, so it is guarded on its own and
        // errno is set after it; whatever that function does to errno, the caller sees ENOTSUP.
        guardedVoid([] { showMessage(kLibraryCaption, kSmiNotSupported); });
        errno = ENOTSUP;
        return 0;
    }
    // Leaves 0, 2 and 3 as the values that reach the driver; 1, 4 and above are refused without a
    // request.
    if (routing == 1 || routing > 3) {
        errno = EINVAL;
        return 0;
    }
    return wordRequest(handle, kRouteInterrupt, routing);
}

DOGKIT_API void WdtInterruptConnect(void* handle) {
    blockRequest(handle, kInterruptConnect, interruptConnectBlock());
}

DOGKIT_API void EnPciIrq(void* handle, uint32_t irq) {
    // Uses the same control code as WdtRouteInterrupt, but with a request block as input in place
    // of the 4-byte word. The result is dropped, so a failure shows only in errno.
    blockRequest(handle, kRouteInterrupt, irqBlock(irq));
}

DOGKIT_API void KillPciBuzzer(void* handle) {
    plainRequest(handle, kKillPciBuzzer);
}

DOGKIT_API void WdtTestCallBack(void* handle) {
    plainRequest(handle, kTestCallBack);
}

DOGKIT_API int32_t WdtCheckTimeOutStatus(void* handle, int32_t selector) {
    // The cast keeps the bit pattern, so a selector of -1 is sent as FF FF FF FF. An answer of
    // 0xFFFFFFFF reads as -1, the same as a failure.
    return wordQuery<int32_t>(handle, kCheckTimeOutStatus, static_cast<uint32_t>(selector), -1);
}

DOGKIT_API int32_t WdtCheckStage1TimeOut(void* handle, int32_t selector) {
    return wordQuery<int32_t>(handle, kCheckStage1TimeOut, static_cast<uint32_t>(selector), -1);
}

}  // extern "C"
