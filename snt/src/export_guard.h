// The boundary of every export: no exception crosses it.
#pragma once

#include <cstdint>

namespace sentrim::snt {

// Runs `call` and gives its result, or `failure` when it throws.
template <typename Call>
int32_t guarded(int32_t failure, Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

}  // namespace sentrim::snt
