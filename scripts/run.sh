#!/usr/bin/env bash
# Installs what is missing, builds, and runs the client against the simulated
# data server.
#
# As root (or with sudo) both run in a private network namespace in which the
# simulator answers at the client's default address, 192.168.0.1:7000: the
# first button press works as it stands, and nothing leaves this machine.
# Otherwise the simulator listens on 127.0.0.1:7000 and you type 127.0.0.1
# into the Server IP fields.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh run -DRDC_TESTS=OFF -DRDC_BENCH=OFF
bin=$PWD/build/run
cd "$bin"   # the client writes its LOG directory here

inner='ip link set lo up && ip addr add 192.168.0.1/32 dev lo &&
  "$0/sim/radiometer-sim" --listen 192.168.0.1:7000 > sim.log 2>&1 &
  exec "$0/app/radiometer-client"'

SUDO=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then
  SUDO="sudo --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR,QT_QPA_PLATFORM"
  export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
fi
if [ "$(id -u)" -eq 0 ] || [ -n "$SUDO" ]; then
  echo "Simulated data server at 192.168.0.1:7000 in a private network namespace (log: build/run/sim.log)."
  echo "Press any command button."
  exec $SUDO unshare --net -- sh -c "$inner" "$bin"
fi

"$bin/sim/radiometer-sim" --listen 127.0.0.1:7000 > sim.log 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null' EXIT
echo "Simulated data server on 127.0.0.1:7000 (log: build/run/sim.log)."
echo "Type 127 . 0 . 0 . 1 into the four Server IP fields, then press any command button."
"$bin/app/radiometer-client"
