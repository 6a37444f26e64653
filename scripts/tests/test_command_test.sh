#!/usr/bin/env bash
# scripts/test.sh in a tree of stand-ins: its builds and test runs are stubs that fail where
# told, so its own behaviour is checked: every phase runs whatever became of the ones before,
# a summary names each phase's result, and the exit status is 0 only when all passed.
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/test.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with the stand-ins: build.sh fails for the trees in $FAIL_BUILD, ctest for those in
# $FAIL_TESTS; both record each call.
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$script" "$work/tree/scripts/test.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-deps.sh"
cat >"$work/tree/scripts/build.sh" <<'STUB'
#!/bin/sh
echo "build $1" >>"$CALLS"
case " $FAIL_BUILD " in *" $1 "*) exit 1 ;; esac
exit 0
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/bin/sh
echo "ctest $2" >>"$CALLS"
case " $FAIL_TESTS " in *" $2 "*) exit 8 ;; esac
exit 0
STUB
chmod +x "$work/tree/scripts/"*.sh "$work/bin/ctest"

failures=0
# check NAME FAIL_BUILD FAIL_TESTS EXPECTED_STATUS EXPECTED_SUMMARY_LINES...
check() {
    local name=$1 build=$2 tests=$3 expected=$4
    shift 4
    : >"$work/calls"
    local status=0
    CALLS="$work/calls" FAIL_BUILD="$build" FAIL_TESTS="$tests" PATH="$work/bin:$PATH" \
        "$work/tree/scripts/test.sh" >"$work/output" 2>&1 || status=$?
    local problems=()
    [ "$status" -eq "$expected" ] || problems+=("exit status $status, expected $expected")
    for phase in build build-asan build-tsan; do
        grep -qx "build $phase" "$work/calls" || problems+=("phase $phase not built")
    done
    for line in "$@"; do
        grep -qE "$line" "$work/output" || problems+=("no summary line matching '$line'")
    done
    if [ ${#problems[@]} -gt 0 ]; then
        echo "FAILED: $name"
        printf '  %s\n' "${problems[@]}"
        sed 's/^/  | /' "$work/output"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

check "every phase passes" "" "" 0 \
    "^build and test .* passed$" "^AddressSanitizer .* passed$" "^ThreadSanitizer .* passed$"
check "the first phase's tests fail" "" "build" 1 \
    "^build and test .* tests failed" "^AddressSanitizer .* passed$" "^ThreadSanitizer .* passed$"
check "a sanitizer build fails" "build-asan" "" 1 \
    "^build and test .* passed$" "^AddressSanitizer .* build failed$" "^ThreadSanitizer .* passed$"
check "only the last phase fails" "" "build-tsan" 1 "^ThreadSanitizer .* tests failed"
# A phase whose build failed runs no tests.
check "no tests after a failed build" "build" "" 1 "^build and test .* build failed$"
if grep -qx "ctest build" "$work/calls"; then
    echo "FAILED: the tests of a tree whose build failed were run"
    failures=$((failures + 1))
fi
exit $((failures > 0))
