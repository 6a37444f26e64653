// A second process for the power-button tests: it uses libkbio as any program does, in the root
// SENTRIM_ROOT names.
//
//   kbio_power_button_helper watch-then-stop
//       starts a watch, lets it wait in the driver for a moment, stops it, and writes the events
//       its callback received (one digit each) to stdout; exit 0 when the start and the stop
//       both returned 0
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "kbio_api.h"

namespace {

std::mutex received;
std::string events;

int32_t record(int32_t event) {
    std::lock_guard lock(received);
    events += std::to_string(event);
    return KBIO_POWER_BUTTON_KEEP_WATCHING;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "watch-then-stop" && argc == 2) {
        const int32_t started = KBIONotifyPowerOffButton(record);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int32_t stopped = KBIONotifyPowerOffButton(nullptr);
        if (started != 0 || stopped != 0) {
            std::fprintf(stderr, "start %d, stop %d\n", started, stopped);
            return 1;
        }
        std::lock_guard lock(received);
        std::printf("%s", events.c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: kbio_power_button_helper watch-then-stop\n");
    return 2;
}
