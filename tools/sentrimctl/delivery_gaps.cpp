/*
 * Turns the library's running count of delivery gaps into notes on standard error, one for each
 * step since construction or the last check.
 */
#include "delivery_gaps.h"

#include <cstdio>
#include <utility>

#include "kbio_api.h"

namespace sentrim::tools {

namespace {

uint32_t gapCount(int which) {
    uint32_t gaps[2] = {};
    KBIO_GetDeliveryGaps(gaps);
    return gaps[which];
}

}  // namespace

GapWatch::GapWatch(int which, std::string consequence)
    : which_(which), consequence_(std::move(consequence)), seen_(gapCount(which)) {}

void GapWatch::check() {
    const uint32_t now = gapCount(which_);
    // Compares for inequality, so a count that wraps from 4294967295 to 0 still gives the right
    // number of notes.
    for (; seen_ != now; ++seen_) {
        std::fprintf(stderr,
                     "sentrimctl: note: the board's driver did not answer in time and its "
                     "connection was opened anew; %s\n",
                     consequence_.c_str());
    }
    std::fflush(stderr);
}

}  // namespace sentrim::tools
