// The boundary a library's exported function crosses: no exception leaves the library. An
// operation that throws returns the export's failure value with errno ENOMEM (allocation) or EIO.
#pragma once

#include <cerrno>
#include <new>

namespace sentrim::platform {

template <typename Result, typename Operation>
Result guarded(Result failure, Operation&& operation) noexcept {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EIO;
    }
    return failure;
}

template <typename Operation>
void guardedVoid(Operation&& operation) noexcept {
    try {
        operation();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EIO;
    }
}

}  // namespace sentrim::platform
