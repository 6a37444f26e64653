// The one boundary every exported function crosses: it runs the operation, turns its Answer into
// the export's return value, leaves the reason of a failure in errno, and lets no exception
// through the C interface (an allocation failure becomes ENOMEM and the export's failure value).
//
// An export checks its arguments and then delegates in a line:
//
//     KBIO_API int32_t KBIO_DumpCmosData(uint32_t index) {
//         return runExport({.unavailable = -1, .refused = -1},
//                          [&] { return dumpCmos(processState(), index); });
//     }
#pragma once

#include <cerrno>
#include <cstdint>
#include <new>

#include "operation_answer.h"

namespace sentrim::kbio {

// What an export returns for each kind of failure.
struct FailureValues {
    int32_t unavailable = 0;  // the driver cannot be opened
    int32_t refused = 0;      // the request failed, or the library could not run it
};

// The failure values of the exports that answer 0 for every failure.
inline constexpr FailureValues kFailsWithZero = {.unavailable = 0, .refused = 0};

template <typename Operation>
int32_t runExport(FailureValues failure, Operation&& operation) noexcept {
    try {
        const Answer answer = operation();
        switch (answer.outcome) {
            case Outcome::kDone:
                return answer.value;
            case Outcome::kUnavailable:
                errno = answer.error != 0 ? answer.error : ENODEV;
                return failure.unavailable;
            case Outcome::kRefused:
                break;
        }
        errno = answer.error != 0 ? answer.error : EIO;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EIO;
    }
    return failure.refused;
}

// An argument the export rejects before doing anything: errno EINVAL and the failure value.
inline int32_t invalidArgument(int32_t failure) noexcept {
    errno = EINVAL;
    return failure;
}

}  // namespace sentrim::kbio
