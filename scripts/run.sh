#!/usr/bin/env bash
# Installs what is missing, builds, and runs the client against the simulated
# data server.
#
# As root (or with sudo) client and simulator run in two private network
# namespaces joined by a veth pair, laid out as at a site: the client's end,
# eth0, has 192.168.0.2/24 and is the active wired adapter the window shows
# under Local IP; the simulator answers on the other end at the client's
# default server address, 192.168.0.1:7000. The first button press works as
# it stands. Nothing is added to or changed on this machine's own network: the
# pair is created inside the namespaces, and both namespaces and the simulator
# go away when the window closes, on Ctrl+C or when the script is stopped.
# Otherwise the simulator listens on 127.0.0.1:7000 and you type 127.0.0.1
# into the Server IP fields.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/run

cli=rdc-cli-$$ sim=rdc-sim-$$ sim_pid="" client_pid=""

# shellcheck disable=SC2317  # run by the EXIT trap
remove_namespaces() {
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  ip netns delete "$cli" 2>/dev/null || true
  ip netns delete "$sim" 2>/dev/null || true
}

# Needs root. Sets up the two namespaces, runs simulator and client in them
# and removes everything again however the run ends.
run_in_namespaces() {
  cd "$bin"   # the client writes its LOG directory here
  trap remove_namespaces EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM

  ip netns add "$cli"
  ip netns add "$sim"
  # Made inside the client's namespace with its peer placed straight into the
  # simulator's: neither end ever appears among this machine's interfaces.
  ip -n "$cli" link add eth0 type veth peer name eth0 netns "$sim"
  ip -n "$sim" addr add 192.168.0.1/24 dev eth0
  ip -n "$cli" addr add 192.168.0.2/24 dev eth0
  for ns in "$sim" "$cli"; do
    ip -n "$ns" link set lo up
    ip -n "$ns" link set eth0 up
  done
  # Not needed for the local address (the first active wired adapter gives
  # it); gives Get_IP.LOG the default route and gateway a site has. It leads
  # only into the simulator's namespace, which has no way further.
  ip -n "$cli" route add default via 192.168.0.1

  ip netns exec "$sim" "$bin/tools/radiometer-sim" --listen 192.168.0.1:7000 > sim.log 2>&1 &
  sim_pid=$!

  # The client looks for adapters once, at start-up: eth0 has to be up by
  # then, which the kernel reports a moment after both ends are.
  local tries=0
  until [[ $(ip -n "$cli" -o link show eth0) == *"state UP"* ]]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 50 ]; then
      echo "eth0 in $cli did not come up within 5 s." >&2
      exit 1
    fi
    sleep 0.1
  done
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "The simulator did not start:" >&2
    cat sim.log >&2
    exit 1
  fi

  echo "Simulated data server at 192.168.0.1:7000 in network namespace $sim (log: build/run/sim.log);"
  echo "the client runs in $cli with local address 192.168.0.2."
  echo "Press any command button."
  # In the background, so that a signal to this script is handled at once.
  ip netns exec "$cli" "$bin/tools/radiometer-client" &
  client_pid=$!
  local status=0
  wait "$client_pid" || status=$?
  client_pid=""
  exit "$status"
}

# Under sudo the script comes back here as root, after the build was done as
# the user.
if [ "${1:-}" = --in-namespaces ] && [ "$(id -u)" -eq 0 ]; then
  run_in_namespaces
fi

scripts/setup.sh
cmake --preset run >/dev/null
cmake --build --preset run -j"$(nproc)"

SUDO=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then
  SUDO="sudo --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR,QT_QPA_PLATFORM"
  export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
fi
if [ "$(id -u)" -eq 0 ]; then
  run_in_namespaces
elif [ -n "$SUDO" ]; then
  exec $SUDO "$PWD/scripts/run.sh" --in-namespaces
fi

cd "$bin"   # the client writes its LOG directory here
"$bin/tools/radiometer-sim" --listen 127.0.0.1:7000 > sim.log 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null' EXIT
echo "Simulated data server on 127.0.0.1:7000 (log: build/run/sim.log)."
echo "Type 127 . 0 . 0 . 1 into the four Server IP fields, then press any command button."
"$bin/tools/radiometer-client"
