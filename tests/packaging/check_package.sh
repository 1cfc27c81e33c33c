#!/usr/bin/env bash
# check_package.sh CPACK BUILD_DIR PROGRAM...
# Builds the Debian package from BUILD_DIR and checks it as a user gets it:
# its control fields and files, lintian's findings, the programs run from an
# unpacked copy, the desktop entry and the launcher the entry starts.
set -euo pipefail
cpack=$1 build=$2
shift 2
programs=()
for p in "$@"; do [ -n "$p" ] && programs+=("$p"); done
pkg=radiometer-data-client

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== cpack"
# cpack first brings the tree up to date (its preinstall step); let make use
# every processor for that.
export MAKEFLAGS=${MAKEFLAGS:--j$(nproc)}
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" "$work"/out/_CPack_Packages/*/DEB/*.log 2>/dev/null | tail -n 60
  fail "cpack"
fi
debs=("$work/out/${pkg}_"*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one ${pkg}_*.deb in $work/out"
deb=${debs[0]}
echo "${deb##*/}"

echo "== control fields"
dpkg-deb -f "$deb" Package Version Architecture Depends
[ "$(dpkg-deb -f "$deb" Package)" = "$pkg" ] || fail "package name"
# Without dpkg-shlibdeps the package would install on a bare system and then
# fail to start for want of Qt or QCustomPlot (the Plot tab).
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqcustomplot2.1-qt6; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib"
done

echo "== files"
# Exactly these files with these modes: no test, benchmark or build-tree file
# slips in, and the programs are executable.
{
  for p in "${programs[@]}" "$pkg"; do echo "-rwxr-xr-x root/root ./usr/bin/$p"; done
  echo "-rw-r--r-- root/root ./usr/share/applications/$pkg.desktop"
  echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/$pkg.svg"
  for f in README.md changelog.gz copyright; do
    echo "-rw-r--r-- root/root ./usr/share/doc/$pkg/$f"
  done
} | sort >"$work/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$work/actual"
diff -u "$work/expected" "$work/actual" || fail "package contents"

echo "== lintian"
# Allowed findings, each for a reason:
#   no-manual-page  the programs document themselves with --help, and the
#                   README in /usr/share/doc/radiometer-data-client describes
#                   them and the window.
allowed=no-manual-page
lint_status=0
lintian --fail-on error,warning --suppress-tags "$allowed" "$deb" >"$work/lintian.log" 2>&1 ||
  lint_status=$?
cat "$work/lintian.log"
[ "$lint_status" -eq 0 ] || fail "lintian reports errors or warnings"

echo "== unpacked programs"
root=$work/root
dpkg -x "$deb" "$root"
for p in "${programs[@]}"; do
  # A run path into the build tree would let the checks below pass on
  # libraries a user does not have.
  if readelf -d "$root/usr/bin/$p" | grep -qE 'RPATH|RUNPATH'; then
    fail "$p has a run path: $(readelf -d "$root/usr/bin/$p" | grep -E 'RPATH|RUNPATH')"
  fi
done
for p in radiometer-decode radiometer-cli; do
  out=$(env -u LD_LIBRARY_PATH "$root/usr/bin/$p" --help) || fail "$p --help exits with $?"
  [[ "$out" == "usage: $p "* ]] || fail "$p --help: $out"
  echo "$p --help: ${out%%$'\n'*}"
done

echo "== desktop entry"
desktop=$root/usr/share/applications/$pkg.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$root/usr/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not a program of the package"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not in the package"

echo "== launcher"
# The packaged launcher beside a stand-in for the window that reports its
# working directory and arguments.
mkdir -p "$work/bin" "$work/home" "$work/elsewhere"
cp "$root/usr/bin/$pkg" "$work/bin/"
cat >"$work/bin/radiometer-client" <<'STUB'
#!/bin/sh
pwd
printf '[%s]' "$@"
echo
STUB
chmod +x "$work/bin/radiometer-client"
# XDG_STATE_HOME ("-" for unset) | directory the window starts in.
# A relative XDG_STATE_HOME is not valid and falls back to the default.
while IFS='|' read -r state expected; do
  if [ "$state" = "-" ]; then unset XDG_STATE_HOME; else export XDG_STATE_HOME=$state; fi
  out=$(cd "$work/elsewhere" && HOME=$work/home "$work/bin/$pkg" -x "two words") ||
    fail "launcher (XDG_STATE_HOME=$state) exits with $?"
  want="$expected/$pkg"$'\n'"[-x][two words]"
  [ "$out" = "$want" ] || fail "launcher (XDG_STATE_HOME=$state): got '$out', want '$want'"
  [ "$(stat -c %a "$expected/$pkg")" = 700 ] || fail "$expected/$pkg is not private"
  echo "XDG_STATE_HOME=$state: starts in $expected/$pkg"
done <<EOF2
-|$work/home/.local/state
$work/state|$work/state
relative/state|$work/home/.local/state
EOF2
[ -z "$(ls -A "$work/elsewhere")" ] || fail "launcher wrote into the directory it was started from"
echo "package: all checks passed"
