#!/usr/bin/env bash
# bench.sh OUT EXE: a drawing benchmark of the Windows build under Wine,
# offscreen; its figures to OUT.txt and OUT.json and to the output. Figures,
# not checks: Wine and a loaded machine make them rough.
. "$(dirname "$0")/checks.sh"
out=${1:?OUT} exe=${2:?EXE}
need_file "$exe"
mkdir -p "$(dirname "$out")"
"$WINE_RUN" --cmd bash -c 'exec wine "$1" --benchmark_min_time=0.2 --benchmark_out="$(winepath -w "$2.json")" --benchmark_out_format=json' \
  bench "$exe" "$out" > "$out.txt" 2>&1 || die "$(basename "$exe") failed: $(tail -3 "$out.txt")"
log "$(basename "$exe") under Wine: $out.txt"
grep -E '^BM_' "$out.txt"
