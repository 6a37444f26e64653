// A second process for the error-event tests: it uses libkbio as any program does, in the root
// SENTRIM_ROOT names.
//
//   kbio_error_event_helper register EXPECTED
//       one registration; exit 0 when KBIO_SetErrorEventHandler returned EXPECTED (the unload
//       stops a listener it started)
//   kbio_error_event_helper listen
//       registers, writes "listening" to stdout once it listens, and waits to be killed
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kbio_api.h"

namespace {

void ignoreEvent(uint32_t, uint32_t, uintptr_t) {}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "register" && argc == 3) {
        const int32_t result = KBIO_SetErrorEventHandler(ignoreEvent, 0);
        if (result != std::atoi(argv[2])) {
            std::fprintf(stderr, "registration returned %d\n", result);
            return 1;
        }
        return 0;
    }
    if (command == "listen" && argc == 2) {
        if (KBIO_SetErrorEventHandler(ignoreEvent, 0) != 1) {
            std::fprintf(stderr, "registration failed\n");
            return 1;
        }
        std::printf("listening\n");
        std::fflush(stdout);
        for (;;) {
            ::pause();
        }
    }
    std::fprintf(stderr, "usage: kbio_error_event_helper register EXPECTED | listen\n");
    return 2;
}
