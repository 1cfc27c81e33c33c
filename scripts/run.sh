#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated data server on
# 127.0.0.1:7000 and opens the client.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh run -DRDC_TESTS=OFF -DRDC_BENCH=OFF
sim_pid=""
if [ -x build/run/sim/radiometer-sim ]; then
  build/run/sim/radiometer-sim --listen 127.0.0.1:7000 > build/run/sim.log &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null' EXIT
  echo "Simulated data server on 127.0.0.1:7000 (log: build/run/sim.log)."
  echo "In the client, type 127 . 0 . 0 . 1 into the Server IP fields, then press a command button."
fi
build/run/app/radiometer-client
