#!/usr/bin/env bash
# sim.sh DIR WIN_SIM: radiometer-sim.exe under Wine serving the Linux
# radiometer-cli, in a network namespace of their own (the launcher's): a
# Level 1 reply that the client decodes, then a stop on SIGINT, which Wine
# hands to the console's Ctrl+C handler.
. "$(dirname "$0")/checks.sh"
dir=${1:?DIR} win_sim=${2:?WIN_SIM}
fresh_run "$dir" "$win_sim"
"$WINE_RUN" --cmd bash -c '
  sim=$1 cli=$2 dir=$3
  wine "$sim" --listen 127.0.0.1:7000 > "$dir/sim.log" 2> "$dir/sim.err" &
  s=$!
  for i in $(seq 1 300); do grep -q "listening on" "$dir/sim.log" && break; sleep 0.1; done
  "$cli" --server 127.0.0.1 --port 7000 --timeout 20 SEND_LEV1_DATA > "$dir/reply.txt" 2> "$dir/reply.err"
  echo $? > "$dir/reply.rc"
  kill -INT $s
  for i in $(seq 1 100); do kill -0 $s 2> /dev/null || break; sleep 0.1; done
  kill -KILL $s 2> /dev/null
  wait $s 2> /dev/null
' sim "$win_sim" "$LINUX_CLI" "$dir"
if [ "$(cat "$dir/reply.rc" 2> /dev/null)" = 0 ] && [ "$(head -1 "$dir/reply.txt")" = "LEVEL 1 Data" ] &&
   grep -q '^BRT:' "$dir/reply.txt" && grep -q 'SEND_LEV1_DATA \[aa 8b 2c 00 00\] reply' "$dir/sim.log"; then
  log "radiometer-sim.exe: Level 1 reply decoded by radiometer-cli, $(wc -l < "$dir/reply.txt") lines"
  check_result 0
else
  log "FAILED: radiometer-sim.exe: no decoded Level 1 reply (cli rc $(cat "$dir/reply.rc" 2> /dev/null)): $(head -3 "$dir/reply.err" "$dir/sim.err" "$dir/sim.log")"
  check_result 1
fi
if grep -q '^radiometer-sim stopped' "$dir/sim.log"; then
  log "radiometer-sim.exe: stopped on SIGINT"
  check_result 0
else
  log "FAILED: radiometer-sim.exe: did not stop on SIGINT: $(tail -2 "$dir/sim.log")"
  check_result 1
fi
checks_exit
