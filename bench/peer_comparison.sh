#!/usr/bin/env bash
# Sentrim beside the programs a user would pick instead, on one sensor tree: `sensors`
# (lm-sensors) for a one-shot reading and prometheus-node-exporter for a /metrics scrape, and
# the processor time each daemon takes while nobody asks it anything.
#
#   bench/peer_comparison.sh [BUILD-DIR]       (default: build; run as root for `sensors`)
#
# Settings from the environment: ROUNDS (default 30) rounds of interleaved runs, SCRAPES
# (default 10) scrapes per program and round on one kept-alive connection, IDLE (default 20)
# seconds of idle measurement.
#
# The tree is a fixture written here: a coretemp chip (the package and four cores) and an
# nct6775 chip (five temperatures, five fans, nine labelled rails), served by sentrim-hwd
# --sysfs-root. `sensors` reads the same tree in a mount namespace of its own with the fixture
# bound over /sys/class (which needs root: without it `sensors` is skipped, and so is a peer
# that is not installed; the script says so). node_exporter reads it with --path.sysfs.
#
# Every figure is the median of the rounds with its spread (the 10th to the 90th percentile);
# the programs take turns within each round, the first of a round alternating, so that the
# machine's other work weighs on both alike.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd) || exit 2
rounds=${ROUNDS:-30}
scrapes=${SCRAPES:-10}
idle=${IDLE:-20}
for number in "$rounds" "$scrapes" "$idle"; do
    [[ $number =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS, SCRAPES and IDLE are positive whole numbers" >&2; exit 2; }
done

hwd=$build/hostd/sentrim-hwd
sentrimctl=$build/tools/sentrimctl
exporter=$build/tools/sentrim-exporter
boardsim=$build/sim/boardsim
sentrimd=$build/tools/sentrimd
for program in "$hwd" "$sentrimctl" "$exporter" "$boardsim" "$sentrimd"; do
    [ -x "$program" ] || { echo "missing $program: build the project first" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "curl is needed for the scrapes" >&2; exit 1; }

work=$(mktemp -d /tmp/sentrim-peers.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# ---- the fixture
chip() {  # chip DIR NAME
    mkdir -p "$1"
    echo "$2" >"$1/name"
}
put() {  # put DIR FILE VALUE
    echo "$3" >"$1/$2"
}
sys=$work/sys
coretemp=$sys/class/hwmon/hwmon0
board=$sys/class/hwmon/hwmon1
chip "$coretemp" coretemp
put "$coretemp" temp1_label "Package id 0"
put "$coretemp" temp1_input 47000
for core in 0 1 2 3; do
    n=$((core + 2))
    put "$coretemp" "temp${n}_label" "Core $core"
    put "$coretemp" "temp${n}_input" $((44000 + core * 1000))
done
for n in 1 2 3 4 5; do
    put "$coretemp" "temp${n}_max" 80000
    put "$coretemp" "temp${n}_crit" 100000
    put "$coretemp" "temp${n}_crit_alarm" 0
done
chip "$board" nct6775
labels=(SYSTIN CPUTIN AUXTIN0 AUXTIN1 AUXTIN2)
for n in 1 2 3 4 5; do
    put "$board" "temp${n}_label" "${labels[n - 1]}"
    put "$board" "temp${n}_input" $((30000 + n * 1000))
    put "$board" "fan${n}_input" $((1000 + n * 300))
    put "$board" "fan${n}_min" 0
    put "$board" "fan${n}_alarm" 0
done
rails=("Vcore 1100" "+12V 12096" "AVCC 3344" "+3.3V 3328" "+5V 5040" "VIN3 1000" "3VSB 3344"
    "Vbat 3184" "+2.5V 2512")
for n in "${!rails[@]}"; do
    read -r label millivolts <<<"${rails[n]}"
    put "$board" "in${n}_label" "$label"
    put "$board" "in${n}_input" "$millivolts"
    put "$board" "in${n}_min" 0
    put "$board" "in${n}_max" 15000
    put "$board" "in${n}_alarm" 0
done

# ---- the programs
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for() {  # wait_for TEST...: up to 10 s
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
started() {  # started NAME: the pid of the program just started in the background
    pids+=("$!")
    echo "$!" >"$work/$1.pid"
}
pid_of() { cat "$work/$1.pid"; }

root=$work/root
mkdir -p "$root" "$work/state"
echo '{}' >"$work/hwd.json"
"$hwd" --root "$root" --sysfs-root "$sys" --state-dir "$work/state" --config "$work/hwd.json" \
    2>"$work/hwd.log" &
started hwd
wait_for test -S "$root/dev/KBIODD" || { echo "sentrim-hwd did not start:" >&2; cat "$work/hwd.log" >&2; exit 1; }

exporter_port=$(free_port)
SENTRIM_ROOT=$root "$exporter" --address 127.0.0.1 --port "$exporter_port" 2>"$work/exporter.log" &
started exporter
wait_for curl -sf -o /dev/null "http://127.0.0.1:$exporter_port/" ||
    { echo "sentrim-exporter did not start" >&2; exit 1; }

node_exporter=$(command -v prometheus-node-exporter || command -v node_exporter || true)
node_port=
if [ -n "$node_exporter" ]; then
    node_port=$(free_port)
    "$node_exporter" --collector.disable-defaults --collector.hwmon --path.sysfs="$sys" \
        --web.listen-address="127.0.0.1:$node_port" 2>"$work/node.log" &
    started node
    wait_for curl -sf -o /dev/null "http://127.0.0.1:$node_port/metrics" ||
        { echo "node_exporter did not start" >&2; node_port=; }
else
    echo "prometheus-node-exporter is not installed: its comparison is skipped" >&2
fi

sensors=$(command -v sensors || true)
namespace=
if [ -z "$sensors" ]; then
    echo "lm-sensors is not installed: the comparison with sensors is skipped" >&2
elif [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "sensors needs a mount namespace (root) to read the fixture: its comparison is skipped" >&2
    sensors=
else
    namespace=yes
fi

# ---- statistics
# summary FILE: "median (p10-p90)" of the numbers in FILE, one a line.
summary() {
    sort -g "$1" | awk '{v[NR] = $1} END {
        if (NR == 0) { print "-"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        lo = v[int((NR - 1) * 0.1) + 1]; hi = v[int((NR - 1) * 0.9 + 0.5) + 1]
        printf "%.2f (%.2f-%.2f)", m, lo, hi }'
}
median() { sort -g "$1" | awk '{v[NR] = $1} END { if (NR == 0) print 0; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# cpu_ns PID...: the processor time of the processes, in nanoseconds, from each one's process
# clock, which counts the threads that ended too (a sum over the threads there are now would lose
# theirs, and gain a new one's past, when a program starts or ends a thread between two readings).
cpu_ns() {
    python3 -c 'import sys, time
print(sum(time.clock_gettime_ns(((~int(pid)) << 3) | 2) for pid in sys.argv[1:]))' "$@"
}

# ---- one-shot CLI: sentrimctl against sensors, both in the namespace that shows sensors the tree
cli_round() {  # runs inside the namespace when there is one; writes milliseconds per run
    local i tool start end order
    for ((i = 0; i < rounds; i++)); do
        order=(sentrimctl sensors)
        (( i % 2 == 1 )) && order=(sensors sentrimctl)
        for tool in "${order[@]}"; do
            [ "$tool" = sensors ] && [ -z "$SENSORS" ] && continue
            start=$EPOCHREALTIME
            if [ "$tool" = sentrimctl ]; then
                SENTRIM_ROOT=$ROOT "$SENTRIMCTL" >/dev/null 2>&1
            else
                "$SENSORS" >/dev/null 2>&1
            fi
            end=$EPOCHREALTIME
            awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", (b - a) * 1000}' >>"$WORK/cli.$tool"
        done
    done
}
export -f cli_round
# The tool as the package installs it: without its debug information, which the build tree's
# copy carries and `sensors` from its package does not (it costs the start about half a
# millisecond of processor time here).
if command -v strip >/dev/null && strip -o "$work/sentrimctl" "$sentrimctl"; then
    sentrimctl=$work/sentrimctl
else
    echo "strip is missing: sentrimctl is measured with its debug information" >&2
fi
export ROOT=$root SENTRIMCTL=$sentrimctl SENSORS=$sensors WORK=$work rounds
if [ -n "$namespace" ]; then
    unshare -m --propagation private bash -c \
        "mount --bind '$sys/class' /sys/class && cli_round" || echo "the namespace run failed" >&2
else
    cli_round
fi

# ---- /metrics on one kept-alive connection each
scrape_round() {  # scrape_round NAME PORT: SCRAPES scrapes; milliseconds per scrape appended
    local urls=() n
    for ((n = 0; n < scrapes; n++)); do urls+=(-o /dev/null "http://127.0.0.1:$2/metrics"); done
    curl -s -w '%{time_total} %{num_connects}\n' "${urls[@]}" |
        awk -v out="$work/scrape.$1" -v connects="$work/connects.$1" \
            '{printf "%.3f\n", $1 * 1000 >> out; c += $2} END {print c >> connects}'
}
sentrim_cpu=0
node_cpu=0
for ((i = 0; i < rounds; i++)); do
    order=(sentrim node)
    (( i % 2 == 1 )) && order=(node sentrim)
    for who in "${order[@]}"; do
        if [ "$who" = sentrim ]; then
            before=$(cpu_ns "$(pid_of exporter)" "$(pid_of hwd)")
            scrape_round sentrim "$exporter_port"
            sentrim_cpu=$((sentrim_cpu + $(cpu_ns "$(pid_of exporter)" "$(pid_of hwd)") - before))
        elif [ -n "$node_port" ]; then
            before=$(cpu_ns "$(pid_of node)")
            scrape_round node "$node_port"
            node_cpu=$((node_cpu + $(cpu_ns "$(pid_of node)") - before))
        fi
    done
done

# ---- idle: every daemon left alone
SENTRIM_ROOT=$work/simroot "$boardsim" --root "$work/simroot" --state "$work/board.state" \
    2>"$work/boardsim.log" &
started boardsim
wait_for test -S "$work/simroot/dev/KBIODD" || { echo "boardsim did not start" >&2; exit 1; }
sentrimd_port=$(free_port)
SENTRIM_ROOT=$root "$sentrimd" --port "$sentrimd_port" 2>"$work/sentrimd.log" &
started sentrimd
sleep 2  # past their start
idle_programs=(hwd boardsim sentrimd exporter)
[ -n "$node_port" ] && idle_programs+=(node)
declare -A idle_before
for who in "${idle_programs[@]}"; do idle_before[$who]=$(cpu_ns "$(pid_of "$who")"); done
sleep "$idle"
declare -A idle_ms
for who in "${idle_programs[@]}"; do
    idle_ms[$who]=$(awk -v a="${idle_before[$who]}" -v b="$(cpu_ns "$(pid_of "$who")")" -v s="$idle" \
        'BEGIN {printf "%.1f", (b - a) / 1e6 * 60 / s}')
done

# ---- the table
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
rss() { awk '/VmHWM/ {print $2 " kB"}' /proc/"$(pid_of "$1")"/status 2>/dev/null; }
total_scrapes=$((rounds * scrapes))
echo
echo "Medians of $rounds interleaved rounds (10th-90th percentile), milliseconds"
printf '%-44s %-26s %-26s %s\n' "path" "Sentrim" "peer" "ratio"
cli_peer=-
[ -s "$work/cli.sensors" ] && cli_peer="$(summary "$work/cli.sensors") sensors"
printf '%-44s %-26s %-26s %s\n' "one-shot CLI, wall (sentrimctl / sensors)" \
    "$(summary "$work/cli.sentrimctl")" "$cli_peer" \
    "$( [ -s "$work/cli.sensors" ] && ratio "$(median "$work/cli.sentrimctl")" "$(median "$work/cli.sensors")" || echo -)"
scrape_peer=-
[ -s "$work/scrape.node" ] && scrape_peer="$(summary "$work/scrape.node") node"
printf '%-44s %-26s %-26s %s\n' "/metrics, kept-alive connection, wall" \
    "$(summary "$work/scrape.sentrim")" "$scrape_peer" \
    "$( [ -s "$work/scrape.node" ] && ratio "$(median "$work/scrape.sentrim")" "$(median "$work/scrape.node")" || echo -)"
sentrim_cpu_ms=$(awk -v n="$sentrim_cpu" -v c="$total_scrapes" 'BEGIN {printf "%.3f", n / 1e6 / c}')
node_cpu_ms=$(awk -v n="$node_cpu" -v c="$total_scrapes" 'BEGIN {printf "%.3f", n / 1e6 / c}')
printf '%-44s %-26s %-26s %s\n' "/metrics, processor time per scrape (mean)" \
    "$sentrim_cpu_ms (exporter + hwd)" "$( [ -n "$node_port" ] && echo "$node_cpu_ms node" || echo -)" \
    "$( [ -n "$node_port" ] && ratio "$sentrim_cpu_ms" "$node_cpu_ms" || echo -)"
printf '%-44s %s\n' "connections opened for $total_scrapes scrapes" \
    "sentrim $(awk '{s += $1} END {print s}' "$work/connects.sentrim")$( [ -n "$node_port" ] && echo ", node $(awk '{s += $1} END {print s}' "$work/connects.node")")"
echo
echo "Idle, processor time per minute over $idle s (goal: 5 ms at most each); peak resident memory"
for who in "${idle_programs[@]}"; do
    printf '  %-12s %8s ms   %s\n' "$who" "${idle_ms[$who]}" "$(rss "$who")"
done
