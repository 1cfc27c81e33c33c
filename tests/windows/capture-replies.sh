#!/usr/bin/env bash
# capture-replies.sh RAW: every reply kind from the Linux simulator, saved
# raw by the Linux radiometer-cli, plus replies the simulator cuts short;
# all of it inside a private network namespace with only loopback up. The
# fixture of the decode comparison.
. "$(dirname "$0")/checks.sh"
raw=${1:?RAW}
need_linux_build
COMMANDS=(SEND_LEV1_DATA SEND_LEV2_DATA SEND_HKD_DATA SEND_RAD_STAT SEND_MET_DATA
          DS_TERM_MEAS DS_START_MEAS DS_MOV_EL_AZ DS_SET_FLAGS DS_CLR_RET_TABLE DS_SEL_RET
          DS_TAKE_SAMP DS_UPDATE_HKD DS_UPDATE_STAT DS_RUN_CAL)
rm -rf "$raw" && mkdir -p "$raw"
unshare --net -- bash -c '
  set -u
  ip link set lo up
  sim=$1 cli=$2 raw=$3; shift 3
  "$sim" --listen 127.0.0.1:7000 > "$raw/sim.log" &
  whole=$!
  "$sim" --listen 127.0.0.1:7001 --fault truncate --seed 7 > "$raw/sim-truncate.log" &
  cut=$!
  sleep 0.5
  for c in "$@"; do
    "$cli" --server 127.0.0.1 --port 7000 --timeout 10 --raw "$raw/$c.bin" "$c" > /dev/null 2>&1
  done
  for c in SEND_LEV1_DATA SEND_HKD_DATA SEND_RAD_STAT; do
    "$cli" --server 127.0.0.1 --port 7001 --timeout 10 --raw "$raw/$c-truncated.bin" "$c" > /dev/null 2>&1
  done
  kill $whole $cut; wait
' capture "$LINUX_SIM" "$LINUX_CLI" "$raw" "${COMMANDS[@]}"
ls "$raw"/*.bin > /dev/null 2>&1 || die "no replies captured"
log "$(ls "$raw"/*.bin | wc -l) replies in $raw"
