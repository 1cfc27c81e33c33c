#!/usr/bin/env bash
# scripts/windows-shot.sh: the Windows build's pictures in docs/, taken
# under Wine on Xvfb (scripts/windows.sh shot).
#
# The client: tests/ui/client_screenshots.exe, which builds the program's own
# windows, presses SEND_LEV1_DATA and chooses the reply's boundary layer scan
# as a colour map on the Plot tab, finding each control by its accessible
# name; it runs in Wine's virtual desktop, which draws the window frames.
# Laid out as at a site: two network namespaces joined by a veth pair, the
# client's end 192.168.0.2/24, the Linux simulator at the client's default
# server 192.168.0.1:7000; the simulator's log must show the request from
# 192.168.0.2. Nothing is added to this machine's own network.
# -> docs/windows-client.png, docs/windows-plot.png
#
# The Day tab of a simulated day: tests/ui/view_screenshots.exe, which
# draws and grabs the window itself. -> docs/windows-day.png,
# docs/windows-day-all.png
#
# Needs root. Environment: RDC_WIN_TREE (the Windows build tree, default
# build/win/tree), RDC_LINUX_BUILD (for radiometer-sim, default
# build/test-default), WINEPREFIX (its wineserver is stopped). Work files in
# build/win/shot. Exit status 0 when every picture was taken.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TREE=${RDC_WIN_TREE:-$ROOT/build/win/tree}
LINUX_SIM=${RDC_LINUX_BUILD:-$ROOT/build/test-default}/tools/radiometer-sim
DIR=$ROOT/build/win/shot
DESKTOP=900x860
export WINEDEBUG=-all
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
# Wine's own font engine draws as the program does on Windows.
export WINEQT_QPA_PLATFORM=windows:fontengine=freetype

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'windows-shot.sh: %s\n' "$*" >&2; exit 1; }
timed() { shift; "$@"; }
. "$ROOT/scripts/wine-lib.sh"

CLI_NS=rdc-wcli-$$ SIM_NS=rdc-wsim-$$ SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  ip netns exec "$CLI_NS" wineserver -k 2>/dev/null
  ip netns delete "$CLI_NS" 2>/dev/null
  ip netns delete "$SIM_NS" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
}
trap cleanup EXIT

shot_client() {
  local exe=$TREE/tests/ui/client_screenshots.exe
  [ -f "$exe" ] || { log "no client_screenshots.exe: run the build step"; return 1; }
  [ -x "$LINUX_SIM" ] || { log "no $LINUX_SIM"; return 1; }
  site_netns "$CLI_NS" "$SIM_NS" || return 1
  ip netns exec "$SIM_NS" "$LINUX_SIM" --listen 192.168.0.1:7000 > "$DIR/sim.log" 2>&1 &
  SIM_PID=$!
  # The driver's own waits are bounded (30 s each); the timeout is for Wine.
  ip netns exec "$CLI_NS" timeout 180 bash -c '
      wineserver -p
      wine explorer /desktop=rdc,$1 "$2" "$(winepath -w "$3")"
      wineserver -k' shot "$DESKTOP" "$exe" "$DIR/client" > "$DIR/client.log" 2>&1
  if [ ! -s "$DIR/client/client.png" ] || [ ! -s "$DIR/client/plot.png" ]; then
    log "client_screenshots.exe took no pictures: $(grep -m1 '^client_screenshots: error' "$DIR/client.log" || tail -n 3 "$DIR/client.log")"
    return 1
  fi
  if ! grep -qE "192\.168\.0\.2:[0-9]+ SEND_LEV1_DATA" "$DIR/sim.log"; then
    log "no SEND_LEV1_DATA from 192.168.0.2 reached the simulator (see $DIR/sim.log, $DIR/client.log)"
    return 1
  fi
  cp "$DIR/client/client.png" "$ROOT/docs/windows-client.png"
  cp "$DIR/client/plot.png" "$ROOT/docs/windows-plot.png"
  log "radiometer client: SEND_LEV1_DATA answered by the simulator ($(grep -m1 SEND_LEV1_DATA "$DIR/sim.log")); docs/windows-client.png, docs/windows-plot.png"
}

shot_day() {
  local exe=$TREE/tests/ui/view_screenshots.exe
  [ -f "$exe" ] || { log "no view_screenshots.exe: run the build step"; return 1; }
  mkdir -p "$DIR/day"
  unshare --net timeout 300 bash -c 'wine "$1" "$(winepath -w "$2")"; wineserver -k' \
    day "$exe" "$DIR/day" > "$DIR/day.log" 2>&1
  [ -s "$DIR/day/day-temperature.png" ] || { log "view_screenshots.exe drew no Day tab (see $DIR/day.log)"; return 1; }
  cp "$DIR/day/day-temperature.png" "$ROOT/docs/windows-day.png"
  cp "$DIR/day/day-all.png" "$ROOT/docs/windows-day-all.png"
  log "Day tab: docs/windows-day.png, docs/windows-day-all.png"
}

rm -rf "$DIR" && mkdir -p "$DIR/client"
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
xvfb_up || exit 1
shot_client && shot_day
