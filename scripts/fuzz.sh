#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds the libFuzzer targets with clang and runs
# each for SECONDS (default 30), seeded from tests/fuzz/corpus. A crash
# leaves its input in build/fuzz/crashes/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
cmake --preset fuzz >/dev/null
targets="fuzz_lev1 fuzz_lev2 fuzz_hkd fuzz_status fuzz_met fuzz_control fuzz_request"
cmake --build build/fuzz -j"$(nproc)" --target $targets
mkdir -p build/fuzz/crashes
status=0
for t in $targets; do
  what=${t#fuzz_}
  work=build/fuzz/corpus/$what
  mkdir -p "$work"
  seeds=tests/fuzz/corpus/$what
  [ -d "$seeds" ] || seeds=""
  echo "== $t for ${secs}s"
  if ! build/fuzz/tests/fuzz/$t "$work" $seeds -max_total_time="$secs" -max_len=120000 -rss_limit_mb=2048 \
       -artifact_prefix=build/fuzz/crashes/$what- -print_final_stats=1 2>build/fuzz/$what.log; then
    status=1
    tail -40 build/fuzz/$what.log
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" build/fuzz/$what.log || true
done
exit $status
