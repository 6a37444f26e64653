// A limit in sentrimctl's JSON: its value as a number, "none" for no limit, null when it is not
// representable.
#pragma once

#include <nlohmann/json.hpp>

#include "limit_scale.h"

namespace sentrim::tools {

inline nlohmann::ordered_json limitJson(const readings::ShownLimit& limit) {
    switch (limit.state) {
        case readings::ShownLimit::State::kValue:
            return limit.value;
        case readings::ShownLimit::State::kNone:
            return "none";
        case readings::ShownLimit::State::kNotRepresentable:
            break;
    }
    return nullptr;
}

}  // namespace sentrim::tools
