#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build,
# one with AddressSanitizer and UndefinedBehaviorSanitizer, a ThreadSanitizer
# build of the threaded tests, a short run of every fuzzer, and the Windows
# build under Wine (scripts/windows.sh; its static Qt is built once per
# machine into /var/cache/rdc-win). RDC_SKIP_WINDOWS=1 leaves that out.
# Tests that open connections run in private network namespaces (needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
# Compiles go through ccache, whose cache outlives the clone: a run on a
# machine that has run this before recompiles only what changed. The
# clone's path is left out of what is hashed, so any clone hits.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_DIR=${CCACHE_DIR:-/var/cache/rdc-ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:suppressions=$PWD/tests/tsan.supp
fuzz_secs=${FUZZ_SECONDS:-30}
status=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# The builds CI runs are CMake presets (CMakePresets.json); warnings are
# errors in the default build (under the sanitizers GCC 12 warns falsely
# inside std::regex and std::function).
for name in default sanitize; do
  echo "== build $name"
  cmake --preset "$name" >/dev/null
  cmake --build --preset "$name" -j"$(nproc)"
  echo "== test $name"
  ctest --preset "$name" | tee -a "$summary" || status=1
done

echo "== build thread-sanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)"
echo "== test thread-sanitizer"
ctest --preset tsan | tee -a "$summary" || status=1

echo "== fuzz, ${fuzz_secs}s per target"
scripts/fuzz.sh "$fuzz_secs" || status=1

if [ -z "${RDC_SKIP_WINDOWS:-}" ]; then
  echo "== windows: cross-build, tests under Wine, the zip"
  # Its closing line, "wine: N passed, N failed", joins the total below.
  RDC_LINUX_BUILD=$PWD/build/test-default scripts/windows.sh 2>&1 | tee "$summary.win" || status=1
  sed -n 's/^wine: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$summary.win" | tail -1 |
    awk '{ printf "wine: tests passed, %d tests failed out of %d\n", $2, $1 + $2 }' >> "$summary"
  grep -q '^wine: ' "$summary.win" || status=1
  rm -f "$summary.win"
fi

# One closing line over all test runs: "N passed, N failed".
awk '/tests failed out of/ { total += $NF; failed += $4 }
     END { printf "%d passed, %d failed\n", total - failed, failed }' "$summary"
exit $status
