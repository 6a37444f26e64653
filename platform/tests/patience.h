// How long a test waits for something that should happen at once before calling it a failure.
// Generous, because sanitizers and busy machines are slow; only a broken build ever waits it out.
#pragma once

#include <chrono>

namespace sentrim::platform::test_support {

inline constexpr std::chrono::milliseconds kPatience{10000};

}  // namespace sentrim::platform::test_support
