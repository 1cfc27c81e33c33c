#!/usr/bin/env bash
# bench/record_cpu.sh [BUILD_DIR] [SECONDS] [EVERY] [LAYOUT]
#   (defaults: build/test-default of this tree, 60, 10, native; LAYOUT is
#   radiometer-record's --layout: native, network or both)
#
# CPU use of radiometer-record asking the simulator for the five data
# commands every EVERY seconds for SECONDS seconds: user + system time of the
# recorder process (/proc/PID/stat) over the wall time, as % of one core.
# Everything runs in a private network namespace made for the run (needs
# root), the simulator on its loopback; the archive and NetCDF files go to a
# scratch directory removed afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/test-default}" && pwd)
seconds=${2:-60}
every=${3:-10}
layout=${4:-native}
sim=$build/tools/radiometer-sim
record=$build/tools/radiometer-record

if [ "$(id -u)" -ne 0 ]; then
    echo "record_cpu.sh: needs root (network namespace)" >&2
    exit 1
fi
for f in "$sim" "$record"; do
    [ -x "$f" ] || { echo "record_cpu.sh: $f missing; build it first" >&2; exit 1; }
done
if [ -z "${RDC_RECORD_CPU_CHILD:-}" ]; then
    RDC_RECORD_CPU_CHILD=1 exec unshare --net -- bash "$0" "$build" "$seconds" "$every" "$layout"
fi
if ip -o link show | grep -qv ': lo:'; then
    echo "record_cpu.sh: not in a private network namespace" >&2
    exit 1
fi
ip link set lo up

work=$(mktemp -d)
sim_pid=
rec_pid=
cleanup() {
    [ -n "$rec_pid" ] && kill "$rec_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --listen 127.0.0.1:7400 >"$work/sim.log" 2>&1 &
sim_pid=$!
sleep 0.3

station=()
if [ "$layout" != native ]; then
    station=(--wigos-id 0-20000-0-06610 --site "Bench site" --institution "Bench" --pi "Bench"
             --license CC-BY-4.0 --references none --altitude 491 --ir-wavelengths 9.6,11.5)
fi
"$record" --server 127.0.0.1 --port 7400 --every "$every" --out "$work/out" --layout "$layout" "${station[@]}" \
    >"$work/ticks.log" 2>"$work/errors.log" &
rec_pid=$!
hz=$(getconf CLK_TCK)
start=$(date +%s.%N)
sleep "$seconds"
# utime and stime: fields 14 and 15, after the command name in parentheses.
read -r utime stime < <(sed 's/^.*) //' "/proc/$rec_pid/stat" | awk '{print $12, $13}')
rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$rec_pid/status")
end=$(date +%s.%N)
kill -TERM "$rec_pid"
wait "$rec_pid" || true
rec_pid=

ticks=$(wc -l <"$work/ticks.log")
ok=$(grep -o '/ok ' "$work/ticks.log" | wc -l)
bytes=$(du -sk "$work/out" | cut -f1)
awk -v u="$utime" -v s="$stime" -v hz="$hz" -v t0="$start" -v t1="$end" -v ticks="$ticks" -v ok="$ok" \
    -v rss="$rss_kb" -v kb="$bytes" -v every="$every" -v layout="$layout" 'BEGIN {
    cpu = (u + s) / hz; wall = t1 - t0;
    printf "radiometer-record --layout %s, 5 commands every %d s: %d ticks, %d replies kept, %d kB written\n", layout, every, ticks, ok, kb;
    printf "CPU %.2f s (user %.2f, system %.2f) in %.1f s wall: %.3f %% of one core; %.1f ms per tick; RSS %d kB\n",
           cpu, u / hz, s / hz, wall, 100 * cpu / wall, ticks ? 1000 * cpu / ticks : 0, rss;
}'
if [ -s "$work/errors.log" ]; then
    echo "errors:"
    head -5 "$work/errors.log"
fi
