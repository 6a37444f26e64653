#!/usr/bin/env bash
# The main job: builds the project and shows the board's readings, as the programs read them
# through the libraries from a simulated board (boardsim, demo scenario): in the monitor program
# sentrimview and, in the terminal, with sentrimctl.
#
# With a display ($DISPLAY or $WAYLAND_DISPLAY) the monitor opens there. Without one it runs on a
# virtual X display (Xvfb), and a screenshot of its window is written to
# $SENTRIM_ROOT/sentrimview.png after its first few sampling cycles.
#
# With --remote (the first argument) the board is shown as from another machine: sentrimd serves it
# on a loopback port, and the monitor and sentrimctl read it through that server (--host).
#
# The board lives in $SENTRIM_ROOT (default: ~/.local/state/sentrim-demo); its non-volatile memory
# is kept in board.state there across runs. Other arguments are passed to sentrimctl (e.g. --json).
# $SENTRIM_BUILD_DIR picks the build tree (default: build, below the project).
# Stop with Ctrl-C (or by closing the monitor's window): everything started here is ended.
set -euo pipefail
set -m  # every program started below gets its own process group: Ctrl-C reaches only this
        # script, which then ends them in order
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

remote=""
if [ "${1:-}" = --remote ]; then
    remote=yes
    shift
fi

build=${SENTRIM_BUILD_DIR:-build}
scripts/install-deps.sh
case $build in
    /*) cmake -S "$top" -B "$build" -G Ninja >/dev/null && ninja -C "$build" ;;
    *) scripts/build.sh "$build" ;;
esac
case $build in /*) ;; *) build=$top/$build ;; esac

export SENTRIM_ROOT=${SENTRIM_ROOT:-$HOME/.local/state/sentrim-demo}
mkdir -p "$SENTRIM_ROOT"

# Everything started here, in the order it is ended: the monitor first (its close sequence still
# talks to the board), the board last.
monitor="" watcher="" xserver="" server="" sim="" scratch=""

stop() {  # stop PID: SIGTERM, then SIGKILL if it has not ended within 10 s
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    trap - EXIT INT TERM HUP
    stop "$monitor"
    stop "$watcher"
    stop "$xserver"
    stop "$server"
    stop "$sim"
    [ -z "$scratch" ] || rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

"$build/sim/boardsim" --root "$SENTRIM_ROOT" --scenario demo --state "$SENTRIM_ROOT/board.state" &
sim=$!
for _ in $(seq 500); do
    [ -S "$SENTRIM_ROOT/dev/KBIODD" ] && break
    kill -0 "$sim" 2>/dev/null || { echo "boardsim did not start" >&2; exit 1; }
    sleep 0.01
done

title="Corvane Sentrim  -STANDARD-"
board_options=()
if [ -n "$remote" ]; then
    # A free loopback port, and sentrimd on it once it says it listens.
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    log=$SENTRIM_ROOT/sentrimd.log
    "$build/tools/sentrimd" --port "$port" 2>"$log" &
    server=$!
    for _ in $(seq 500); do
        grep -q "listening on port" "$log" 2>/dev/null && break
        kill -0 "$server" 2>/dev/null || { echo "sentrimd did not start:" >&2; cat "$log" >&2; exit 1; }
        sleep 0.01
    done
    echo "sentrimd serves the board on 127.0.0.1 port $port (its log: $log)."
    board_options=(--host 127.0.0.1 --port "$port")
    title="$title  127.0.0.1:$port"
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening the monitor program on the display."
    env -u QT_QPA_PLATFORM "$build/app/shell/sentrimview" "${board_options[@]}" &
    monitor=$!
else
    echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): running the monitor program on a"
    echo "virtual X display (Xvfb)."
    scratch=$(mktemp -d)  # mode 0700: the X cookie and Qt's runtime directory
    export XAUTHORITY=$scratch/Xauthority XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$scratch}
    # The first display number without a server, as the X servers' lock files tell.
    number=99
    while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
        number=$((number + 1))
    done
    : >"$XAUTHORITY"
    xauth -q add ":$number" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -br -auth "$XAUTHORITY" 2>/dev/null &
    xserver=$!
    for _ in $(seq 500); do
        [ -S "/tmp/.X11-unix/X$number" ] && break
        kill -0 "$xserver" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
        sleep 0.01
    done
    export DISPLAY=:$number
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "$build/app/shell/sentrimview" "${board_options[@]}" &
    monitor=$!

    # A few sampling cycles (one a second), then the window as it looks.
    shot=$SENTRIM_ROOT/sentrimview${remote:+-remote}.png
    sleep 4
    taken=""
    for _ in $(seq 20); do
        kill -0 "$monitor" 2>/dev/null || { echo "sentrimview ended early" >&2; exit 1; }
        if import -window "$title" "$shot" 2>/dev/null; then
            taken=yes
            break
        fi
        sleep 0.5
    done
    if [ -n "$taken" ]; then
        echo "Screenshot of the monitor program: $shot"
    else
        echo "Could not take a screenshot of the monitor program's window." >&2
    fi
fi

echo "The same readings in the terminal (sentrimctl); Ctrl-C ends everything."
"$build/tools/sentrimctl" "${board_options[@]}" --watch 2 "$@" &
watcher=$!
# Until either ends: the monitor's window is closed, or sentrimctl stops.
wait -n "$monitor" "$watcher" || true
