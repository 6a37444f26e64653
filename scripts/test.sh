#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, and runs every test suite —
# once in an ordinary build (the Qt monitor program's tests on Qt's offscreen platform included),
# then everything but the Qt parts under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# suites that start threads or processes under ThreadSanitizer. Qt itself is not built with the
# sanitizers, so its parts stay out of those builds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

scripts/install-deps.sh

echo "== build and test (RelWithDebInfo)"
scripts/build.sh build -DSENTRIM_DEBUG_INFO=lines
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DSENTRIM_SANITIZE=address,undefined \
    -DSENTRIM_DEBUG_INFO=lines -DSENTRIM_BUILD_BENCH=OFF -DSENTRIM_BUILD_GUI=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "== ThreadSanitizer"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DSENTRIM_SANITIZE=thread \
    -DSENTRIM_DEBUG_INFO=lines -DSENTRIM_BUILD_BENCH=OFF -DSENTRIM_BUILD_GUI=OFF \
    -DSENTRIM_THREADED_TESTS_ONLY=ON
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j "$jobs" --output-on-failure
