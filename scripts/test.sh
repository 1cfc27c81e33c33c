#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build and one with AddressSanitizer and UndefinedBehaviorSanitizer.
# Tests that open connections run in private network namespaces (needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for cfg in "default" "sanitize -DRDC_SANITIZE=ON -DRDC_BENCH=OFF"; do
  set -- $cfg
  name=$1; shift
  echo "== build $name"
  scripts/build.sh "test-$name" "$@"
  echo "== test $name"
  ctest --test-dir "build/test-$name" --output-on-failure -j2 || status=1
done
exit $status
