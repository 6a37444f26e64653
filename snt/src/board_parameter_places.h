// Where the firmware keeps each board parameter in its parameter record, by selector (1, 2, 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kbio_api.h"

namespace sentrim::snt {

// The record offset of the board parameter of `selector`; empty for any other selector.
inline std::optional<size_t> boardParameterOffset(int32_t selector) {
    switch (selector) {
        case 1:
            return KBIO_BPR_BOARD_PARAMETER_1;
        case 2:
            return KBIO_BPR_BOARD_PARAMETER_2;
        case 4:
            return KBIO_BPR_BOARD_PARAMETER_4;
        default:
            return std::nullopt;
    }
}

}  // namespace sentrim::snt
