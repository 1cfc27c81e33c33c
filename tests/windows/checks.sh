# Sourced by the checks of the Windows build under Wine (tests/windows/*.sh):
# where the Linux programs and the launcher are, and what a check says.
# ctest sets RDC_CONFIGURED_LINUX_BUILD, RDC_CONFIGURED_CFCHECK and
# RDC_WINE_RUN from the cache; RDC_LINUX_BUILD and RDC_CFCHECK in the
# environment override the first two.
set -u
LINUX_BUILD=${RDC_LINUX_BUILD:-${RDC_CONFIGURED_LINUX_BUILD:?}}
WINE_RUN=${RDC_WINE_RUN:?}
LINUX_SIM=$LINUX_BUILD/tools/radiometer-sim
LINUX_CLI=$LINUX_BUILD/tools/radiometer-cli
LINUX_DECODE=$LINUX_BUILD/tools/radiometer-decode
log() { printf '== %s\n' "$*" >&2; }
die() { printf '%s: %s\n' "$(basename "$0")" "$*" >&2; exit 1; }
# The checks compare against the Linux build and drive it; without it they
# fail, saying how to make it.
need_linux_build() {
  local p
  for p in "$LINUX_SIM" "$LINUX_CLI" "$LINUX_DECODE"; do
    [ -x "$p" ] || die "no $p: build the Linux programs first (cmake --preset default && cmake --build build/test-default --target radiometer-sim radiometer-cli radiometer-decode), or point RDC_LINUX_BUILD at a build that has them"
  done
}
need_file() { [ -f "$1" ] || die "no $1: build the Windows tree first"; }
# fresh_run DIR EXE: the Linux build and EXE at hand, DIR made empty.
fresh_run() {
  need_linux_build
  need_file "$2"
  rm -rf "$1" && mkdir -p "$1"
}
# check_result RC: one check's outcome, kept for the exit status.
CHECKS_FAILED=0
check_result() { [ "$1" -eq 0 ] || CHECKS_FAILED=$((CHECKS_FAILED + 1)); }
checks_exit() { exit $((CHECKS_FAILED != 0)); }
