#!/usr/bin/env bash
# bench/slow_link.sh [BUILD_DIR]  (default: build/test-default of this tree)
#
# How long radiometer-cli takes to fetch the largest Level 1 reply (one BLB
# block, 200 frequencies x 123 angles, 99719 bytes) over slow links, next to
# the line-rate floor (bytes x 8 / rate). Needs root: the client runs in a
# private network namespace made for the run, the reply server
# (rdc-slow-peer, built with the tests) in another, joined by a veth pair
# whose server end is shaped with tbf. Both namespaces end with the run.
# tbf counts whole frames, so headers alone put the ratio near 1.05; drops
# are the frames tbf discarded (TCP sent them again).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/test-default}" && pwd)
cli=$build/tools/radiometer-cli
peer=$build/tests/e2e/rdc-slow-peer
rates_kbit=(16 64 1000)

if [ "$(id -u)" -ne 0 ]; then
    echo "slow_link.sh: needs root (network namespaces, tc)" >&2
    exit 1
fi
for f in "$cli" "$peer"; do
    [ -x "$f" ] || { echo "slow_link.sh: $f missing; build the tests first" >&2; exit 1; }
done

# Into a namespace of our own first; nothing is set up unless loopback is
# the only interface in sight.
if [ -z "${RDC_SLOW_LINK_CHILD:-}" ]; then
    RDC_SLOW_LINK_CHILD=1 exec unshare --net -- bash "$0" "$build"
fi
if ip -o link show | grep -qv ': lo:'; then
    echo "slow_link.sh: not in a private network namespace" >&2
    exit 1
fi
ip link set lo up

work=$(mktemp -d)
peer_pid=
cleanup() {
    ip link del rdcs0 2>/dev/null || true
    if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; wait "$peer_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The peer moves itself into a namespace of its own, then writes
# "<pid> <reply bytes>".
"$peer" --port 7000 --blb 200 --life-s 900 >"$work/peer.log" 2>&1 &
peer_pid=$!
for _ in $(seq 100); do
    [ -s "$work/peer.log" ] && break
    sleep 0.05
done
read -r ns_pid bytes <"$work/peer.log" || { echo "slow_link.sh: the peer did not start" >&2; exit 1; }
in_peer() { nsenter -t "$ns_pid" -n "$@"; }

ip link add rdcs0 type veth peer name rdcs1 netns "$ns_pid"
ip addr add 10.88.0.1/24 dev rdcs0
ip link set rdcs0 up
in_peer ip addr add 10.88.0.2/24 dev rdcs1
in_peer ip link set rdcs1 up
in_peer tc qdisc add dev rdcs1 root tbf rate 1000kbit burst 1600 latency 4000ms
# Each fetch starts cold, as the first one does: without this the peer's TCP
# would start later ones from the path figures the earlier ones left.
in_peer sysctl -q -w net.ipv4.tcp_no_metrics_save=1
for _ in $(seq 100); do
    ip -o link show rdcs0 | grep -q 'state UP' && in_peer ip -o link show rdcs1 | grep -q 'state UP' && break
    sleep 0.02
done

drops() { in_peer tc -s qdisc show dev rdcs1 | sed -n 's/.*dropped \([0-9]*\).*/\1/p' | head -n1; }

printf '%-12s %8s %10s %10s %7s %7s\n' "rate" "bytes" "time s" "floor s" "ratio" "drops"
for rate in "${rates_kbit[@]}"; do
    in_peer tc qdisc change dev rdcs1 root tbf rate "${rate}kbit" burst 1600 latency 4000ms
    before=$(drops)
    start=$(date +%s%N)
    status=0
    timeout 300 "$cli" --server 10.88.0.2 --port 7000 --raw "$work/reply.bin" SEND_LEV1_DATA >"$work/out.txt" \
        2>"$work/err.txt" || status=$?
    end=$(date +%s%N)
    got=$(stat -c %s "$work/reply.bin" 2>/dev/null || echo 0)
    rm -f "$work/reply.bin"
    if [ "$status" -ne 0 ] || [ "$got" -ne "$bytes" ] || grep -q "Reply incomplete" "$work/out.txt"; then
        echo "slow_link.sh: ${rate} kbit/s: exit $status, $got of $bytes bytes: $(tail -n1 "$work/out.txt") $(cat "$work/err.txt")" >&2
        exit 1
    fi
    awk -v r="$rate" -v b="$bytes" -v ns="$((end - start))" -v d="$(($(drops) - before))" 'BEGIN {
        t = ns / 1e9; floor = b * 8 / (r * 1000);
        printf "%-12s %8d %10.2f %10.2f %7.3f %7d\n", r " kbit/s", b, t, floor, t / floor, d }'
done
