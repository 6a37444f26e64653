#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on,
# the libraries instrumented for coverage) and runs each for a while, one after another.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS (default 60) is the time per target, 0 for no time limit; TARGETs default to every
# target in fuzz/. New inputs that widen coverage go to BUILD/corpus/TARGET (kept between runs,
# outside the source tree); the seeds in fuzz/corpus/TARGET are read, never written. Inputs that
# break a target (crash-, leak-, timeout-, oom-<hash>) are kept in BUILD/artifacts/TARGET and
# listed at the end: copy each distinct one to fuzz/corpus/TARGET/regression-<what it shows>, so
# that the replay test holds on to it.
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz) names the build tree; FUZZ_KEEP_GOING=1 goes on
# after a crash (libFuzzer's fork mode) instead of stopping that target at the first one;
# FUZZ_RUNS=N also stops each target after N inputs (with SECONDS 0, a run of exactly N inputs);
# FUZZ_FLAGS adds libFuzzer flags to every run (words split at blanks, e.g. "-max_len=512").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

seconds=${1:-60}
[ $# -gt 0 ] && shift
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi
runs=${FUZZ_RUNS:-}
if [ -n "$runs" ] && ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
    echo "scripts/fuzz.sh: FUZZ_RUNS must be a positive count of inputs, not '$runs'" >&2
    exit 2
fi
if ((10#$seconds == 0)) && [ -z "$runs" ]; then
    echo "scripts/fuzz.sh: SECONDS 0 (no time limit) needs FUZZ_RUNS" >&2
    exit 2
fi
read -r -a extra <<<"${FUZZ_FLAGS:-}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/*_fuzzer.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S "$top" -B "$top/$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DSENTRIM_SANITIZE=address,undefined -DSENTRIM_BUILD_FUZZERS=ON \
    -DSENTRIM_BUILD_TESTS=OFF -DSENTRIM_BUILD_BENCH=OFF >/dev/null
ninja -C "$top/$build" "${targets[@]}"

limits=(-max_total_time="$seconds")
if [ -n "$runs" ]; then
    limits+=(-runs="$runs")
fi
keep_going=()
if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
    keep_going=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
started=$(mktemp)
trap 'rm -f "$started"' EXIT
for target in "${targets[@]}"; do
    seeds="$top/fuzz/corpus/$target"
    found="$top/$build/corpus/$target"
    artifacts="$top/$build/artifacts/$target"
    mkdir -p "$found" "$artifacts"
    dictionary=()
    if [ -f "$top/fuzz/$target.dict" ]; then
        dictionary=(-dict="$top/fuzz/$target.dict")
    fi
    echo "== $target: ${seconds}s${runs:+, $runs inputs}"
    if ! "$top/$build/fuzz/$target" "$found" "$seeds" "${dictionary[@]}" "${keep_going[@]}" \
        "${limits[@]}" "${extra[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/"; then
        failed+=("$target")
    fi
done

new=$(find "$top/$build/artifacts" -type f -newer "$started" | sort)
if [ -n "$new" ]; then
    echo "== inputs that broke a target in this run:"
    echo "$new"
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "== failed: ${failed[*]}" >&2
    exit 1
fi
echo "== no target failed"
