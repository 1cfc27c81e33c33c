# Wine and display helpers shared by scripts/windows.sh and the Windows
# checks: sourced, not run. Expects WINEPREFIX set and `log`/`die` defined.

# Wine: a private prefix, the server kept up between runs and stopped at
# the end. Xvfb only for what shows a real window.
WINE_STARTED=
wine_up() {
  [ -n "$WINE_STARTED" ] && return 0
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timed "wine prefix" wine cmd /c exit > /dev/null 2>&1 || return 1
  fi
  wineserver -p
  # Wine's own background programs (services, explorer) start with the
  # first program and keep its output open: start them here, not under
  # ctest, which would wait for that output to end.
  wine cmd /c exit > /dev/null 2>&1
  WINE_STARTED=1
}
# Stops the wineserver of our private prefix, whoever started it: the steps
# that run in a network namespace need one started inside it, since the
# server makes the sockets and answers the adapter queries.
wine_down() {
  wineserver -k 2>/dev/null && wineserver -w 2>/dev/null
  WINE_STARTED=
  return 0
}
# in_netns_with_wine CMD...: runs CMD in a new network namespace with only
# loopback up, with a wineserver of its own started there first (and the
# prefix made there, the first time). Call wine_down before.
in_netns_with_wine() {
  mkdir -p "$WINEPREFIX"
  unshare --net -- bash -c '
    ip link set lo up || exit 1
    [ -f "$WINEPREFIX/system.reg" ] || wine cmd /c exit > /dev/null 2>&1
    wineserver -p
    # Wine starts its background programs (services, explorer) with the
    # first program, and they keep its output open: start them here, not
    # under a command whose output is waited for.
    wine cmd /c exit > /dev/null 2>&1
    "$@"
    rc=$?
    wineserver -k
    wineserver -w
    exit $rc
  ' netns "$@"
}

XVFB_PID=
xvfb_up() {
  [ -n "$XVFB_PID" ] && return 0
  local n
  for n in $(seq 90 99); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    sleep 1
    kill -0 "$XVFB_PID" 2>/dev/null && return 0
    XVFB_PID=
  done
  die "no free display for Xvfb"
}
xvfb_down() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=
  return 0
}
# site_netns CLI SIM: two network namespaces joined by a veth pair, laid
# out as at a site: the client's end 192.168.0.2/24, the server's
# 192.168.0.1, the client's default. Nothing is added to this machine's own
# network.
site_netns() {
  local cli=$1 sim=$2 ns
  ip netns add "$cli" && ip netns add "$sim" || return 1
  ip -n "$cli" link add eth0 type veth peer name eth0 netns "$sim"
  ip -n "$sim" addr add 192.168.0.1/24 dev eth0
  ip -n "$cli" addr add 192.168.0.2/24 dev eth0
  for ns in "$sim" "$cli"; do ip -n "$ns" link set lo up; ip -n "$ns" link set eth0 up; done
}
