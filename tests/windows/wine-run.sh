#!/usr/bin/env bash
# The Windows build's CMAKE_CROSSCOMPILING_EMULATOR: every test program runs
# under Wine in a network namespace of its own, with only loopback up, and a
# wineserver of its own started in there first and stopped after. The
# wineserver makes the sockets and answers the adapter queries, so it has to
# live in the namespace the test is in.
#
#   wine-run.sh PROGRAM.exe [ARG...]   wine PROGRAM.exe ARG...
#   wine-run.sh --cmd CMD [ARG...]     CMD ARG..., which may run wine itself
#                                      (the checks that also start Linux programs)
#
# A prefix's wineserver socket is in /tmp and reached from any namespace, so
# two runs on one prefix at once would share a server, and with it one
# namespace. Runs on a prefix are therefore serialised with a lock on the
# prefix directory; a prefix each would cost its making (seconds, and
# a few hundred MB) on every run.
#
# Environment: RDC_WINEPREFIX (default $RDC_WIN_CACHE/wineprefix, as
# scripts/windows.sh), WINEQT_QPA_PLATFORM (default offscreen).
set -u
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${RDC_WINEPREFIX:-${RDC_WIN_CACHE:-/var/cache/rdc-win}/wineprefix}
export WINEDEBUG=-all
# Wine drops QT_* variables from the Unix side; WINEQT_* arrive as QT_*.
export WINEQT_QPA_PLATFORM=${WINEQT_QPA_PLATFORM:-offscreen}
export WINEQT_QPA_FONTDIR=${WINEQT_QPA_FONTDIR:-'Z:\usr\share\fonts\truetype\dejavu'}

if [ "${1:-}" != --locked ]; then
  mkdir -p "$WINEPREFIX" || exit 1
  # -o: the lock stays with flock, not with the wineserver and the programs
  # the run starts, so none of them can keep it past the run.
  exec flock -o "$WINEPREFIX" "$0" --locked "$@"
fi
shift
log() { printf 'wine-run: %s\n' "$*" >&2; }
die() { log "$*"; exit 1; }
# in_netns_with_wine, wine_down
. "$here/../../scripts/wine-lib.sh"
[ $# -gt 0 ] || die "nothing to run"
if [ "$1" = --cmd ]; then shift; else set -- wine "$@"; fi
# A server of this prefix started outside (scripts/windows.sh's wine_up)
# would be joined from here, with its own namespace: stopped first.
wine_down
in_netns_with_wine "$@"
