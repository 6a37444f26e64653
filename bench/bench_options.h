// The benchmarks' own command-line options, which the benchmark library and Qt do not know.
#pragma once

#include <cstdlib>
#include <cstring>

namespace sentrim::bench {

// The whole number given as NAME=N (`fallback` when none is), taken out of the arguments so that
// the rest can go on to benchmark::Initialize or QApplication.
inline long takeNumberOption(int& argc, char** argv, const char* name, long fallback) {
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
            const long value = std::strtol(argv[i] + length + 1, nullptr, 10);
            for (int j = i; j + 1 < argc; ++j) {
                argv[j] = argv[j + 1];
            }
            --argc;
            return value;
        }
    }
    return fallback;
}

}  // namespace sentrim::bench
