#!/bin/sh
# timed.sh FILE NAME CMD...: runs CMD and adds its wall time to FILE, in the
# lines windows.sh writes for its own steps.
f=$1 n=$2
shift 2
t0=$(date +%s)
"$@"
rc=$?
printf '%-28s %5d s%s\n' "$n" $(($(date +%s) - t0)) "$([ $rc -eq 0 ] || echo "  (failed, rc $rc)")" >> "$f"
exit $rc
