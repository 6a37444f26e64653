// How an operation of the library ends, before the exported function turns it into its own
// return value: done with the value to return, the driver unavailable (it cannot be opened), or
// the request refused (the driver refused it, broke, missed its deadline or answered short).
#pragma once

#include <cstdint>

namespace sentrim::kbio {

enum class Outcome { kDone, kUnavailable, kRefused };

struct Answer {
    Outcome outcome = Outcome::kRefused;
    int32_t value = 0;  // the export's return value when done
    int error = 0;      // errno value of a failure

    static Answer done(int32_t value) { return Answer{Outcome::kDone, value, 0}; }
    static Answer unavailable(int error) { return Answer{Outcome::kUnavailable, 0, error}; }
    static Answer refused(int error) { return Answer{Outcome::kRefused, 0, error}; }
};

}  // namespace sentrim::kbio
