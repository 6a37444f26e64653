#!/usr/bin/env bash
# The main job: builds the project and shows the board's readings, as the programs read them
# through the libraries from a simulated board (boardsim, demo scenario).
#
# The board lives in $SENTRIM_ROOT (default: ~/.local/state/sentrim-demo); its non-volatile memory
# is kept in board.state there across runs. Stop with Ctrl-C.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/install-deps.sh
scripts/build.sh build

export SENTRIM_ROOT=${SENTRIM_ROOT:-$HOME/.local/state/sentrim-demo}
mkdir -p "$SENTRIM_ROOT"
build/sim/boardsim --root "$SENTRIM_ROOT" --scenario demo --state "$SENTRIM_ROOT/board.state" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 500); do
    [ -S "$SENTRIM_ROOT/dev/KBIODD" ] && break
    kill -0 $sim 2>/dev/null || { echo "boardsim did not start" >&2; exit 1; }
    sleep 0.01
done

build/tools/sentrimctl --watch 2 "$@"
