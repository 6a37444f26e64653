#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, and runs every test suite —
# once in an ordinary build (the Qt monitor program's tests on Qt's offscreen platform included),
# then everything but the Qt parts under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# suites that start threads or processes under ThreadSanitizer. Qt itself is not built with the
# sanitizers, so its parts stay out of those builds. The sanitizer builds use clang: the sanitizers'
# own compiler, which builds their instrumented code in little more than half of GCC's time (and a
# second compiler's warnings come with it); the ordinary build stays with GCC, as Debian's packages.
#
# Every phase runs, whatever became of the ones before it; a summary of the phases closes the
# output, and the exit status is 0 only when every phase passed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
jobs=$(nproc)

scripts/install-deps.sh || exit 1

summary=()
failed=0

# run_phase NAME BUILD-DIR CTEST-ENVIRONMENT CMAKE-ARGUMENTS...: builds the tree and runs its
# tests; records "passed", "build failed" or "tests failed" for the summary.
run_phase() {
    local name=$1 dir=$2 environment=$3
    shift 3
    echo "== $name"
    local result
    if ! scripts/build.sh "$dir" "$@"; then
        result="build failed"
    elif ! env $environment ctest --test-dir "$dir" -j "$jobs" --output-on-failure; then
        result="tests failed (ctest --test-dir $dir --rerun-failed --output-on-failure)"
    else
        result="passed"
    fi
    [ "$result" = passed ] || failed=1
    summary+=("$(printf '%-50s %s' "$name" "$result")")
}

# The prefix of Debian's packages, so that the packages' test checks them as Debian would.
run_phase "build and test (RelWithDebInfo)" build "" -DSENTRIM_DEBUG_INFO=lines \
    -DCMAKE_INSTALL_PREFIX=/usr

clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
run_phase "AddressSanitizer + UndefinedBehaviorSanitizer" build-asan \
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1" \
    "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DSENTRIM_SANITIZE=address,undefined -DSENTRIM_DEBUG_INFO=lines \
    -DSENTRIM_BUILD_BENCH=OFF -DSENTRIM_BUILD_GUI=OFF

run_phase "ThreadSanitizer" build-tsan "TSAN_OPTIONS=halt_on_error=1" \
    "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DSENTRIM_SANITIZE=thread -DSENTRIM_DEBUG_INFO=lines \
    -DSENTRIM_BUILD_BENCH=OFF -DSENTRIM_BUILD_GUI=OFF -DSENTRIM_THREADED_TESTS_ONLY=ON

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
