#!/usr/bin/env bash
# bench/rebuild_layouts.sh [BUILD_DIR]: the time radiometer-record --rebuild
# takes for a day of simulator replies (8,640 Level 1 and 8,640 Level 2,
# archived as the recorder archives them), with the native files alone and
# with both layouts, in one run; best of three each.
# BUILD_DIR defaults to build/rel (a Release build) when it exists.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-$( [ -d build/rel ] && echo build/rel || echo build/test-default )}
cmake --build "$build" --target record_bench radiometer-record >/dev/null
work=$(mktemp -d /tmp/rdc-rebuild-layouts-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/record_bench" --archive-into="$work"
station=(--wigos-id 0-20000-0-06610 --site "Bench site" --institution "Bench institute" --pi "A. Person"
         --license CC-BY-4.0 --references none --altitude 491 --ir-wavelengths 9.6,11.5)
best() {
    local best=
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s.%N)
        "$build/tools/radiometer-record" --out "$work" --rebuild 20240601 "$@" >/dev/null
        t1=$(date +%s.%N)
        local t
        t=$(echo "$t1 - $t0" | bc)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
native=$(best --layout native)
both=$(best --layout both "${station[@]}")
printf '| rebuild of a day (17,280 replies) | seconds |\n|---|---|\n'
printf '| native files | %.2f |\n| native and network files | %.2f |\n' "$native" "$both"
ls -l "$work/nc" "$work/network"
