// A program that changes one thermal threshold over and over through libsnt.so, as a second
// writer next to another process, and says by its exit status whether it ever lost a change.
//
//   snt_threshold_writer SENSOR COUNT
//       sets the threshold of SENSOR to 0, 1, 2, ... (modulo 128) COUNT times; before each
//       change it reads the threshold back and expects the value it set last. Exit 0 when every
//       call succeeded and no change of its own was undone.
#include <cstdio>
#include <cstdlib>

#include "snt_api.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: snt_threshold_writer SENSOR COUNT\n");
        return 2;
    }
    const auto sensor = static_cast<int32_t>(std::strtol(argv[1], nullptr, 0));
    const auto count = static_cast<int32_t>(std::strtol(argv[2], nullptr, 0));
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            int32_t threshold = -2;
            if (SNTGetThermalThreshold(sensor, &threshold, nullptr) != 1) {
                std::fprintf(stderr, "sensor %d: read %d failed\n", sensor, i);
                return 1;
            }
            if (threshold != (i - 1) % 128) {
                std::fprintf(stderr, "sensor %d: change %d was undone (found %d)\n", sensor, i - 1,
                             threshold);
                return 1;
            }
        }
        if (SNTSetThermalThreshold(sensor, i % 128, nullptr) != 1) {
            std::fprintf(stderr, "sensor %d: change %d failed\n", sensor, i);
            return 1;
        }
    }
    return 0;
}
