#!/usr/bin/env bash
# cli.sh DIR WIN_CLI: the Windows radiometer-cli under Wine against the
# Linux simulator, in a network namespace of their own (the launcher's):
# a decoded reply, then the refusal when nobody listens.
. "$(dirname "$0")/checks.sh"
dir=${1:?DIR} win_cli=${2:?WIN_CLI}
fresh_run "$dir" "$win_cli"
"$WINE_RUN" --cmd bash -c '
  sim=$1 cli=$2 dir=$3
  "$sim" --listen 127.0.0.1:7000 > "$dir/sim.log" &
  s=$!
  for i in $(seq 1 50); do grep -q "listening on" "$dir/sim.log" && break; sleep 0.1; done
  wine "$cli" --server 127.0.0.1 --port 7000 --timeout 20 --raw "$dir/lev1.bin" SEND_LEV1_DATA > "$dir/reply.txt" 2> "$dir/reply.err"
  echo $? > "$dir/reply.rc"
  wine "$cli" --server 127.0.0.1 --port 7001 --timeout 20 SEND_HKD_DATA > "$dir/refused.txt" 2> "$dir/refused.err"
  echo $? > "$dir/refused.rc"
  kill $s; wait
' cli "$LINUX_SIM" "$win_cli" "$dir"
if [ "$(cat "$dir/reply.rc")" = 0 ] && [ -s "$dir/reply.txt" ] && grep -q SEND_LEV1_DATA "$dir/sim.log"; then
  log "radiometer-cli.exe: decoded reply, $(wc -l < "$dir/reply.txt") lines (first: $(head -1 "$dir/reply.txt"))"
  check_result 0
else
  log "FAILED: radiometer-cli.exe: no decoded reply (rc $(cat "$dir/reply.rc")): $(head -3 "$dir/reply.err")"
  check_result 1
fi
if [ "$(cat "$dir/refused.rc")" = 2 ] && grep -q "The attempt to connect was forcefully rejected!" "$dir/refused.err"; then
  log "radiometer-cli.exe, nobody listening: $(head -1 "$dir/refused.err")"
  check_result 0
else
  log "FAILED: radiometer-cli.exe, nobody listening: rc $(cat "$dir/refused.rc"): $(head -3 "$dir/refused.err")"
  check_result 1
fi
checks_exit
