#!/usr/bin/env bash
# scripts/windows.sh [STEP...]: builds the programs for 64-bit Windows with
# mingw-w64, runs their tests under Wine and writes
# dist/RadiometerDataClient-VERSION-win64.zip.
#
# Steps (default: all, in this order):
#   deps     apt packages: mingw-w64 (posix threads), Wine, Xvfb, fonts
#   libs     the third-party libraries for Windows, a CMake superbuild
#            (cmake/windows-deps): static Qt 6.4.2 (qtbase), HDF5 1.10.8 (its
#            generator programs run under Wine), netCDF-C 4.9.0 with NetCDF-4
#            over it, QCustomPlot 2.1.0, each built once into a prefix of its
#            own in $RDC_WIN_CACHE and reused while its stamp matches; {fmt},
#            GoogleTest and Google Benchmark into build/win/deps
#   build    the project into build/win
#   test     ctest --preset win64: the unit tests and the checks against the
#            Linux build (tests/windows: decode output byte for byte, cli,
#            sim, record with ncdump, the CF checker and its quicklooks), each
#            under Wine in a network namespace and wineserver of its own
#   bench    ctest --preset win64-bench: plot_bench.exe and day_bench.exe
#            under Wine, the drawing figures
#   shot     the client on Xvfb under Wine, driven through its controls'
#            accessible names (scripts/windows-shot.sh) -> docs/windows-client.png,
#            docs/windows-plot.png, docs/windows-day*.png
#   package  dist/RadiometerDataClient-VERSION-win64.zip
#   msi      dist/RadiometerDataClient-VERSION-win64.msi (wixl), then under
#            Wine: install, Start-menu entries, the client started from its
#            entry, the recorder service against the Linux simulator, an
#            upgrade, an uninstall
#
# Needs root for apt and for `unshare --net`. Environment:
#   RDC_WIN_CACHE   cache directory outside the tree (default /var/cache/rdc-win)
#   RDC_WIN_JOBS    parallel jobs (default: nproc; the libraries are built one at a time)
#   RDC_LINUX_BUILD Linux build the checks drive (default build/test-default)
#   RDC_CFCHECK     CF checker of the record check (default ../shared/tools/cf-checker/cfcheck)
#   RDC_WIN_TREE    the Windows build tree (default build/win/tree)
#   RDC_WINEPREFIX  Wine prefix (default $RDC_WIN_CACHE/wineprefix); runs that
#                   may overlap need one each, since a step stops the prefix's
#                   wineserver
#   RDC_MSI_WINEPREFIX  Wine prefix of the msi step, made afresh each run
#                   (default: RDC_WINEPREFIX's with -msi)
#   RDC_WIN_KEEP_QT_BUILD  set: keep Qt's build trees in the cache (2-3 GB)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

CACHE=${RDC_WIN_CACHE:-/var/cache/rdc-win}
JOBS=${RDC_WIN_JOBS:-$(nproc)}
QT_VER=6.4.2
QT_PREFIX=$CACHE/qt-$QT_VER
BUILD=$ROOT/build/win
DEPS=$BUILD/deps
LINUX_BUILD=${RDC_LINUX_BUILD:-$ROOT/build/test-default}
# Qt records the toolchain file's absolute path; keep a copy inside the prefix
# so the cached Qt does not depend on this working tree.
TOOLCHAIN=$QT_PREFIX/mingw-w64-x86_64.cmake
export WINEPREFIX=${RDC_WINEPREFIX:-$CACHE/wineprefix}
export WINEDEBUG=-all
# Wine drops QT_* variables from the Unix side; WINEQT_* arrive as QT_*.
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'

mkdir -p "$BUILD"
TIMES=$BUILD/timings.txt
# Step times go to the terminal even where a step's own output goes to a log.
exec 3>&2
# wine_up, wine_down, in_netns_with_wine, xvfb_up, site_netns
. "$ROOT/scripts/wine-lib.sh"
log() { printf '== %s\n' "$*" >&2; }
die() { printf 'windows.sh: %s\n' "$*" >&2; exit 1; }
# timed NAME CMD...: runs CMD and records its wall time.
timed() {
  local name=$1; shift
  local t0=$SECONDS
  "$@"; local rc=$?
  printf '%-28s %5d s%s\n' "$name" $((SECONDS - t0)) "$([ $rc -eq 0 ] || echo "  (failed, rc $rc)")" | tee -a "$TIMES" >&3
  return $rc
}

step_deps() {
  local pkgs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
              wine64 wine fonts-wine fonts-liberation fonts-dejavu-core xvfb xauth
              libxrender1 libxrandr2 libxcursor1 libxi6 libxcomposite1 libxinerama1 libxfixes3
              libxxf86vm1 libgnutls30 libdbus-1-3 libcups2
              cmake ninja-build perl xz-utils zip unzip imagemagick x11-utils xdotool iproute2 util-linux
              qt6-base-dev qt6-base-dev-tools googletest libfmt-dev dpkg-dev libz-mingw-w64-dev
              wixl msitools netcdf-bin python3 patch)
  local missing=() p
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || die "needs root to install: ${missing[*]}"
  apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The third-party libraries: the superbuild in cmake/windows-deps (Qt, HDF5,
# netCDF-C and QCustomPlot built once into the cache, {fmt}, GoogleTest and
# Google Benchmark into build/win/deps; each kept while its stamp matches).
NC_PREFIX=$CACHE/netcdf-4.9.0-nc4
QCP_PREFIX=$CACHE/qcustomplot-2.1.0
step_libs() {
  local sb=$BUILD/superbuild
  cmake -S "$ROOT/cmake/windows-deps" -B "$sb" -G Ninja -DRDC_WIN_CACHE="$CACHE" -DRDC_WIN_DEPS="$DEPS" \
    -DRDC_WIN_JOBS="$JOBS" -DRDC_WIN_KEEP_QT_BUILD="${RDC_WIN_KEEP_QT_BUILD:+ON}" -DRDC_WIN_TIMINGS="$TIMES" >&2 &&
    cmake --build "$sb" >&2
}

TREE=${RDC_WIN_TREE:-$BUILD/tree}
step_build() {
  [ -f "$QT_PREFIX/.rdc-stamp" ] || die "no static Qt in $QT_PREFIX: run the libs step"
  [ -f "$NC_PREFIX/.rdc-stamp" ] || die "no netCDF-C in $NC_PREFIX: run the libs step"
  [ -f "$QCP_PREFIX/.rdc-stamp" ] || die "no QCustomPlot in $QCP_PREFIX: run the libs step"
  # The win64 preset (CMakePresets.json): -static, so one .exe per program
  # and no libstdc++/libgcc/winpthread DLLs, against the libraries above.
  timed "project configure" env RDC_WIN_CACHE="$CACHE" cmake --preset win64 -B "$TREE" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -Dfmt_DIR="$DEPS/lib/cmake/fmt" -DGTest_DIR="$DEPS/lib/cmake/GTest" \
    -DnetCDF_DIR="$NC_PREFIX/lib/cmake/netCDF" \
    -DQCustomPlotQt6_DIR="$QCP_PREFIX/lib/cmake/QCustomPlotQt6" > "$BUILD/configure.log" 2>&1 \
    || { tail -40 "$BUILD/configure.log"; return 1; }
  timed "project build" cmake --build "$TREE" --parallel "$JOBS" > "$BUILD/build.log" 2>&1 \
    || { grep -B2 -A12 -m5 'error' "$BUILD/build.log" | head -80; return 1; }
}

cleanup() {
  wine_down
  # The screenshot's namespaces, should it have been cut short.
  ip netns delete "rdc-wcli-$$" 2>/dev/null
  ip netns delete "rdc-wsim-$$" 2>/dev/null
  ip netns delete "rdc-msic-$$" 2>/dev/null
  ip netns delete "rdc-msis-$$" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}
trap cleanup EXIT

# The summary: every ctest entry of the test step (unit tests and checks,
# from ctest's own summary) and every check of the shot and msi steps.
WINE_PASSED=0
WINE_FAILED=0
count_check() {
  if [ "$1" -eq 0 ]; then WINE_PASSED=$((WINE_PASSED + 1)); else WINE_FAILED=$((WINE_FAILED + 1)); fi
  return $(($1 != 0))
}
# win_ctest PRESET: ctest under Wine; the launcher (tests/windows/wine-run.sh)
# gives each entry a network namespace and wineserver of its own.
win_ctest() {
  wine_down
  RDC_WINEPREFIX=$WINEPREFIX RDC_LINUX_BUILD=$LINUX_BUILD ctest --preset "$1" --test-dir "$TREE"
}
# ctest's summary counts an entry not run for want of its fixture as failed,
# one skipped on purpose (no CF checker) as passed: that one is neither here.
step_test() {
  need_linux_build || return 1
  local out=$BUILD/ctest.log rc total failed skipped
  win_ctest win64 2>&1 | tee "$out"; rc=${PIPESTATUS[0]}
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2/p' "$out" | tail -1)
  failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1/p' "$out" | tail -1)
  [ -n "$total" ] || { total=1 failed=1; }
  skipped=$(grep -c ' (Skipped)$' "$out")
  [ "$skipped" -eq 0 ] || log "$skipped ctest entries skipped"
  WINE_PASSED=$((WINE_PASSED + total - failed - skipped))
  WINE_FAILED=$((WINE_FAILED + failed))
  return $rc
}
# The drawing benchmarks (plot_bench.exe, day_bench.exe): figures, not checks.
step_bench() {
  win_ctest win64-bench > "$BUILD/bench.log" 2>&1 || { tail -20 "$BUILD/bench.log" >&2; return 1; }
  grep -h '^BM_' "$TREE"/tests/windows/bench/*.txt | sed 's/^/  /'
}

LINUX_SIM=$LINUX_BUILD/tools/radiometer-sim
LINUX_CLI=$LINUX_BUILD/tools/radiometer-cli
LINUX_DECODE=$LINUX_BUILD/tools/radiometer-decode
WIN_CLI=$TREE/tools/radiometer-cli.exe
WIN_DECODE=$TREE/tools/radiometer-decode.exe
WIN_CLIENT=$TREE/tools/radiometer-client.exe
WIN_RECORD=$TREE/tools/radiometer-record.exe
WIN_QUICKLOOK=$TREE/tools/radiometer-quicklook.exe
WIN_SIM=$TREE/tools/radiometer-sim.exe
need_linux_build() {
  [ -x "$LINUX_SIM" ] && [ -x "$LINUX_CLI" ] && [ -x "$LINUX_DECODE" ] && return 0
  log "building the Linux programs in $LINUX_BUILD"
  [ -f "$LINUX_BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null || return 1
  cmake --build "$LINUX_BUILD" --target radiometer-sim radiometer-cli radiometer-decode -j"$JOBS" > /dev/null
}

# site_netns CLI SIM: two private network namespaces joined by a veth pair
# as at a site: CLI's end 192.168.0.2/24, SIM's the client's default server
# 192.168.0.1.

# The client's pictures (its windows driven by their accessible names, at a
# site-like pair of namespaces with the Linux simulator) and the Day tab's:
# scripts/windows-shot.sh. The msi step's picture shares the desktop size.
SHOT_DESKTOP=900x860
step_shot() {
  need_linux_build || return 1
  wine_down
  RDC_WIN_TREE=$TREE RDC_LINUX_BUILD=$LINUX_BUILD "$ROOT/scripts/windows-shot.sh"
  count_check $?
}

project_version() {
  sed -n 's/^project(RadiometerDataClient[^)]*VERSION \([0-9][0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt" | head -1
}

step_package() {
  local version; version=$(project_version)
  [ -n "$version" ] || die "no VERSION in the top-level project()"
  local stage=$BUILD/package/RadiometerDataClient-$version-win64 zipfile=$ROOT/dist/RadiometerDataClient-$version-win64.zip
  rm -rf "$BUILD/package" && mkdir -p "$stage" "$ROOT/dist" || return 1
  local exe programs=()
  for exe in "$WIN_CLIENT" "$WIN_CLI" "$WIN_DECODE" "$WIN_RECORD" "$WIN_QUICKLOOK" "$WIN_SIM"; do
    [ -f "$exe" ] || continue
    x86_64-w64-mingw32-strip -o "$stage/$(basename "$exe")" "$exe" || return 1
    programs+=("$(basename "$exe")")
  done
  [ ${#programs[@]} -gt 0 ] || die "nothing to package: run the build step"
  # Only Windows' own DLLs may be needed.
  local dlls
  dlls=$(for exe in "$stage"/*.exe; do x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p'; done | sort -u)
  # The print support (the plot's PDF) brings WINSPOOL.DRV, a driver-named DLL.
  if echo "$dlls" | grep -viqE '^((kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|ws2_32|iphlpapi|comdlg32|imm32|winmm|uxtheme|dwmapi|version|netapi32|userenv|mpr|setupapi|shlwapi|shcore|d3d11|dxgi|d3d9|authz|wtsapi32|crypt32|secur32|bcrypt|ntdll|msvcrt|api-ms-win-.*|opengl32|dwrite|d2d1|rpcrt4|comctl32)\.dll|winspool\.drv)$'; then
    log "a program needs a DLL that Windows does not bring:"; echo "$dlls" >&2; return 1
  fi
  write_readme "$version" "${programs[@]}" > "$stage/README.txt"
  sed -i 's/$/\r/' "$stage/README.txt"
  rm -f "$zipfile"
  ( cd "$BUILD/package" && zip -q -X -r "$zipfile" "$(basename "$stage")" ) || return 1
  log "$(basename "$zipfile"): $(du -h "$zipfile" | cut -f1) ($(unzip -Z1 "$zipfile" | tr '\n' ' '))"
}

write_readme() {
  local version=$1; shift
  local title="Radiometer Data Client $version for Windows (64-bit)"
  printf '%s\n%s\n' "$title" "$(printf '%s' "$title" | tr -c '' '=')"
  cat <<EOF_README

Every program is a single .exe: nothing to install, no DLLs. Unpack the
folder anywhere and start the programs from there.

EOF_README
  if printf '%s\n' "$@" | grep -qx radiometer-client.exe; then
    cat <<'EOF_README'
radiometer-client.exe
  The client window. Double-click it, or start it from a command prompt in
  the folder that should hold its logs.

EOF_README
  fi
  cat <<'EOF_README'
radiometer-cli.exe
  One command without a window, from a command prompt, e.g.
    radiometer-cli.exe --server 192.168.0.1 --port 7000 SEND_HKD_DATA
  radiometer-cli.exe --help lists the commands and options. The password
  comes from --password, --password-file FILE (refused unless only its owner
  may read it) or the RADIOMETER_PASSWORD variable.

radiometer-decode.exe
  Decodes a reply saved with radiometer-cli.exe --raw FILE:
    radiometer-decode.exe reply.bin
    radiometer-decode.exe --csv reply.bin > reply.csv
  Its output is byte for byte what the Linux build writes (lines end with
  LF only).

radiometer-record.exe
  Records unattended until Ctrl+C, e.g.
    radiometer-record.exe --server 192.168.0.1 --out C:\RADIOMETER\record
  Every reply is kept as received in the lossless archive, one file per
  UTC day: OUT\raw\YYYYMMDD.rdr (radiometer-decode.exe --archive FILE
  lists it). The values go into CF NetCDF files, one per UTC day and
  product: OUT\nc\YYYYMMDD_lev1.nc, ..._lev2, _hkd, _met, _status, in
  NetCDF-4 as on Linux:
    xarray.open_dataset(r"C:\RADIOMETER\record\nc\20261212_lev2.nc")
  --layout network (or both) writes the layout the European radiometer
  networks take into OUT\network (MWR_1C01_..._A20261212.nc, ...); it
  needs the station's metadata (--wigos-id, --site, --institution, --pi,
  --license, --references, --altitude).
  Windows does not replace a file that another program holds open: new
  rows for it wait and are written with the first tick after that program
  closes it. --config FILE takes the options from a file, one per line
  (key = value). radiometer-record.exe --help lists the options;
  --rebuild YYYYMMDD makes a day's NetCDF files anew from the archive.
  --quicklooks MINUTES draws the day's quicklooks into OUT\quicklooks
  (YYYYMMDD_<panel>.png) every MINUTES.

radiometer-quicklook.exe
  Draws the quicklooks of a recorded day from its archive, e.g.
    radiometer-quicklook.exe --archive C:\RADIOMETER\record\raw\20261212.rdr --out C:\RADIOMETER\pictures
  Reading a day of NetCDF files (--nc) is not available yet.

Installed with RadiometerDataClient-VERSION-win64.msi
  The programs are in C:\Program Files\Radiometer Data Client. The Start
  menu's "Radiometer Data Client" folder holds the client (it works in
  %LOCALAPPDATA%\Radiometer Data Client, where its LOG folder is), this
  README and "Radiometer Recordings".
  The recorder service "Radiometer Recorder" (an optional feature) is
  installed but not started. Its settings are in
    %ProgramData%\Radiometer Data Client\record.conf
  one option of radiometer-record.exe per line (key = value, see the
  comments in it). Edit it as administrator, then start the service from
  an administrator's command prompt:
    sc start RadiometerRecorder
  or in the Services panel. sc stop RadiometerRecorder stops it after the
  record under way; sc config RadiometerRecorder start= auto starts it with
  Windows. Its recordings are in %ProgramData%\Radiometer Data Client\record,
  its tick lines and errors in that folder's log\ (one file per UTC day).
  Uninstalling leaves the recordings, the logs and record.conf.

radiometer-sim.exe
  A simulated data server, for trying the programs without an instrument:
    radiometer-sim.exe --listen 127.0.0.1:7000
  then 127.0.0.1 as the server address in the client. It answers every
  command with made-up but plausible data, logs each request, and can
  misbehave on purpose (--fault, --rate); --help lists how. Ctrl+C stops it.

Logs
  Failed file operations are logged to FileAccessErrors.LOG in the LOG
  folder of the working directory (the folder a program was started in),
  e.g. C:\RADIOMETER\LOG\FileAccessErrors.LOG; the folder is made when the
  first entry comes. Where the working directory cannot be written by the
  user (for example under C:\Program Files), that log goes to
    %LOCALAPPDATA%\Radiometer Data Client\LOG\
  instead. The client's network report, Get_IP.LOG, is written to the
  same folder as that log.
EOF_README
  cat <<'EOF_README'

Plots
  The "Received Server Data" window's Plot tab draws the values of each
  reply: spectra, profiles, scans as colour maps, time series in UTC. File
  saves the plot as PNG or PDF (SVG only in the Linux build).
EOF_README
}

# The Windows installer: dist/RadiometerDataClient-VERSION-win64.msi, built
# by wixl from the WiX source CMake configured (packaging/windows), then
# installed, run, upgraded and removed under Wine. Each check runs in a
# private network namespace, in a Wine prefix of its own, made afresh.
MSI_DIR=$BUILD/msi
MSI_PREFIX=${RDC_MSI_WINEPREFIX:-$WINEPREFIX-msi}
MSI_PF="$MSI_PREFIX/drive_c/Program Files/Radiometer Data Client"
MSI_PD="$MSI_PREFIX/drive_c/ProgramData/Radiometer Data Client"
MSI_SERVICE=RadiometerRecorder

# build_msi VERSION FILE: the package of the staged programs (step package),
# marked VERSION.
build_msi() {
  local version=$1 out=$2 wxs=$TREE/packaging/radiometer-data-client.wxs pv
  pv=$(project_version)
  local stage=$BUILD/package/RadiometerDataClient-$pv-win64
  [ -f "$wxs" ] || { log "no $wxs: run the build step"; return 1; }
  [ -f "$stage/README.txt" ] || { log "nothing staged in $stage: run the package step"; return 1; }
  rm -rf "$MSI_DIR/stage" && mkdir -p "$MSI_DIR/stage" && cp "$stage"/* "$MSI_DIR/stage/" || return 1
  sed 's/$/\r/' "$ROOT/packaging/windows/record.conf" > "$MSI_DIR/stage/record.conf"
  sed "s/Version=\"$pv\"/Version=\"$version\"/; s/Radiometer Data Client $pv (64-bit)/Radiometer Data Client $version (64-bit)/" \
    "$wxs" > "$MSI_DIR/rdc.wxs"
  rm -f "$out"
  # wixl takes sources relative to its working directory only.
  ( cd "$MSI_DIR" && wixl -a x64 -D StageDir=stage -o "$out" rdc.wxs ) > "$MSI_DIR/wixl.log" 2>&1 \
    || { cat "$MSI_DIR/wixl.log" >&2; return 1; }
  # The configuration is the user's once edited: kept by upgrades and
  # uninstalls. wixl knows neither attribute, so they are set here: 64-bit
  # (256) + Permanent (16) + NeverOverwrite (128).
  msibuild "$out" -q "UPDATE \`Component\` SET \`Attributes\` = 400 WHERE \`Component\` = 'ServiceConfig'"
}

# msi_wine CMD...: CMD in a private network namespace, with the installer
# checks' prefix.
msi_wine() { WINEPREFIX=$MSI_PREFIX in_netns_with_wine "$@"; }

# The DisplayVersion of every uninstall entry named Radiometer Data Client,
# from the prefix's registry file (written when its wineserver ends).
msi_uninstall_versions() {
  python3 - "$MSI_PREFIX/system.reg" <<'EOF_PY'
import re, sys
key, values, out = None, {}, []
def flush():
    if key and re.match(r"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\", key) \
            and values.get("DisplayName") == "Radiometer Data Client":
        out.append(values.get("DisplayVersion", "?"))
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"^\[(.*)\]", line)
    if m:
        flush(); key, values = m.group(1), {}
        continue
    m = re.match(r'^"([^"]*)"="(.*)"$', line.rstrip("\n"))
    if m: values[m.group(1)] = m.group(2)
flush()
print("\n".join(out))
EOF_PY
}
msi_service_key() { grep -A12 -F "[System\\\\CurrentControlSet\\\\Services\\\\$MSI_SERVICE]" "$MSI_PREFIX/system.reg"; }
# Started on demand, the service's copy of the recorder with --config (the
# registry file doubles backslashes).
msi_service_installed() {
  local key; key=$(msi_service_key)
  grep -q '"Start"=dword:00000003' <<< "$key" && grep -qF 'service\\radiometer-record.exe --config' <<< "$key"
}
# The Start-menu folder of the package (Wine puts a per-machine entry in the
# user's menu).
msi_menu_dir() { find "$MSI_PREFIX/drive_c" -type d -path '*Start Menu/Programs/Radiometer Data Client' 2>/dev/null | head -1; }
# msi_check WHAT TEST...: one counted check, said either way.
msi_check() {
  local what=$1; shift
  if "$@"; then log "msi: $what"; count_check 0; else log "msi: FAILED: $what"; count_check 1; MSI_OK=1; fi
}

msi_install_checks() {
  local f lnk menu
  msi_check "msiexec /i exit 0" [ "$(cat "$MSI_DIR/install.rc")" = 0 ]
  local missing=()
  for f in radiometer-client.exe radiometer-cli.exe radiometer-decode.exe radiometer-record.exe \
           radiometer-quicklook.exe radiometer-sim.exe \
           README.txt service/radiometer-record.exe; do
    [ -f "$MSI_PF/$f" ] || missing+=("$f")
  done
  msi_check "programs in Program Files\\Radiometer Data Client${missing:+ (missing: ${missing[*]})}" [ ${#missing[@]} -eq 0 ]
  msi_check "example record.conf in ProgramData\\Radiometer Data Client" grep -q '^every = 60' "$MSI_PD/record.conf"
  menu=$(msi_menu_dir)
  : > "$MSI_DIR/shortcuts.txt"
  for lnk in "Radiometer Data Client" "Radiometer Data Client README" "Radiometer Recordings"; do
    { echo "[$lnk]"; python3 "$ROOT/scripts/lnk_info.py" "$menu/$lnk.lnk"; } >> "$MSI_DIR/shortcuts.txt" 2>&1
  done
  sed 's/^/    /' "$MSI_DIR/shortcuts.txt" >&2
  msi_check "Start-menu entries: targets, arguments, working directories" diff -u - "$MSI_DIR/shortcuts.txt" <<'EOF_LNK'
[Radiometer Data Client]
target: C:\Program Files\Radiometer Data Client\radiometer-client.exe
arguments: --user-folder
workdir: C:\Program Files\Radiometer Data Client\
[Radiometer Data Client README]
target: C:\Program Files\Radiometer Data Client\README.txt
arguments: 
workdir: C:\Program Files\Radiometer Data Client\
[Radiometer Recordings]
target: C:\ProgramData\Radiometer Data Client\record\
arguments: 
workdir: C:\ProgramData\Radiometer Data Client\record\
EOF_LNK
  msi_check "uninstall entry, version $1" [ "$(msi_uninstall_versions)" = "$1" ]
  msi_check "service $MSI_SERVICE installed, on demand, with --config" msi_service_installed
  msi_check "client started from its Start-menu entry, in %LOCALAPPDATA%\\Radiometer Data Client (screenshot $MSI_DIR/installed-client.png)" \
    [ -d "$MSI_PREFIX/drive_c/users/$(id -un)/AppData/Local/Radiometer Data Client/LOG" -a -s "$MSI_DIR/installed-client.png" ]
}

# The client started through its Start-menu entry, on Xvfb, in Wine's
# virtual desktop; its picture.
msi_client_shot() {
  local menu lnk
  menu=$(msi_menu_dir)
  [ -n "$menu" ] || return 1
  lnk=$(WINEPREFIX=$MSI_PREFIX winepath -w "$menu/Radiometer Data Client.lnk" 2>/dev/null)
  msi_wine bash -c '
    WINEQT_QPA_PLATFORM=windows:fontengine=freetype wine explorer /desktop=rdcmsi,$1 start.exe "$2" > /dev/null 2>&1 &
    sleep 12
    import -window root -crop "$1+0+0" +repage "$3"
    wineserver -k
  ' shot "$SHOT_DESKTOP" "$lnk" "$MSI_DIR/installed-client.png"
}

# The installed service under Wine's service manager, recording the Linux
# simulator across a veth pair: the simulator at 192.168.0.1:7000 (the
# example configuration's server) in one namespace, Wine in another.
msi_service_run() {
  local cli=rdc-msic-$$ sim=rdc-msis-$$ dir=$MSI_DIR/service
  rm -rf "$dir" && mkdir -p "$dir"
  # As an operator edits it: a tick every 2 s, and quicklooks (every 3 s
  # here), drawn by the service without a desktop.
  sed -i 's/^every = 60/every = 2/; s/^# quicklooks = 10/quicklooks = 0.05/' "$MSI_PD/record.conf"
  site_netns "$cli" "$sim" || return 1
  ip netns exec "$sim" "$LINUX_SIM" --listen 192.168.0.1:7000 > "$dir/sim.log" 2>&1 &
  local simPid=$!
  ip netns exec "$cli" env WINEPREFIX="$MSI_PREFIX" bash -c '
    dir=$1 raw=$2 service=$3 keep=$4
    wineserver -p
    wine cmd /c exit > /dev/null 2>&1
    # Wine ends its services when its last ordinary program ends: one runs
    # beside the service for the length of the check.
    wine "$keep" --listen 127.0.0.1:7999 > /dev/null 2>&1 &
    k=$!
    wine sc start "$service" > "$dir/start.txt" 2>&1
    echo $? > "$dir/start.rc"
    # The archive grows: its size taken every 2 s, up to a minute.
    : > "$dir/sizes.txt"
    for i in $(seq 1 30); do
      sleep 2
      size=$(cat "$raw"/*.rdr 2> /dev/null | wc -c)
      echo "$size" >> "$dir/sizes.txt"
      [ "$(sort -un "$dir/sizes.txt" | grep -vc "^0$")" -ge 3 ] &&
        [ -n "$(ls "$raw"/../quicklooks/*.png 2> /dev/null)" ] && break
    done
    wine sc stop "$service" > "$dir/stop.txt" 2>&1
    for i in $(seq 1 60); do
      wine sc query "$service" > "$dir/query.txt" 2>&1
      grep -q "STOPPED" "$dir/query.txt" && break
      sleep 0.5
    done
    kill $k 2> /dev/null
    wineserver -k
    wineserver -w
  ' service "$dir" "$MSI_PD/record/raw" "$MSI_SERVICE" "$MSI_PF/radiometer-sim.exe"
  kill "$simPid" 2>/dev/null; wait "$simPid" 2>/dev/null
  ip netns delete "$cli"; ip netns delete "$sim"
  return 0
}

msi_service_checks() {
  local dir=$MSI_DIR/service f bad=0 log
  msi_check "sc start $MSI_SERVICE" grep -q "RUNNING\|START_PENDING" "$dir/start.txt"
  msi_check "the archive grew while the service ran ($(tr '\n' ' ' < "$dir/sizes.txt")bytes)" \
    [ "$(sort -un "$dir/sizes.txt" | grep -vc '^0$')" -ge 3 ]
  msi_check "the simulator was asked from 192.168.0.2" grep -q "192.168.0.2" "$dir/sim.log"
  log=$(ls "$MSI_PD"/record/log/radiometer-record-*.log 2>/dev/null | head -1)
  msi_check "tick lines in the service's day log ${log#"$MSI_PREFIX"/}" grep -q "SEND_LEV1_DATA.*/ok" "$log"
  sed 's/\r$//' "$dir/query.txt" | sed 's/^/    /' >&2
  msi_check "sc stop: STOPPED, exit code 0" bash -c 'grep -q "STOPPED" "$1" && grep -Eq "WIN32_EXIT_CODE *: *0 " "$1"' _ "$dir/query.txt"
  for f in "$MSI_PD"/record/raw/*.rdr; do
    "$LINUX_DECODE" --archive "$f" > "$dir/$(basename "$f").txt" 2>&1 || bad=1
  done
  msi_check "every archive whole, read back by the Linux radiometer-decode --archive ($(grep -c '^== ' "$dir"/*.rdr.txt 2>/dev/null | tail -1 | cut -d: -f2) records)" [ $bad -eq 0 ]
  bad=0
  for f in "$MSI_PD"/record/nc/*.nc; do ncdump -h "$f" > /dev/null 2>&1 || bad=1; done
  msi_check "every NetCDF file opens ($(ls "$MSI_PD"/record/nc/*.nc 2>/dev/null | wc -l) files, ncdump)" [ $bad -eq 0 ]
  bad=0
  for f in "$MSI_PD"/record/quicklooks/*.png; do
    [ -s "$f" ] && [ "$(tail -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = "49454e44ae426082" ] || bad=1
  done
  msi_check "the service drew its quicklooks ($(ls "$MSI_PD"/record/quicklooks/*.png 2>/dev/null | wc -l) whole pictures)" \
    [ -n "$(ls "$MSI_PD"/record/quicklooks/*.png 2>/dev/null)" -a $bad -eq 0 ]
}

step_msi() {
  local version next msi next_msi
  version=$(project_version)
  next=$(echo "$version" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
  msi=$ROOT/dist/RadiometerDataClient-$version-win64.msi
  next_msi=$MSI_DIR/RadiometerDataClient-$next-win64.msi
  mkdir -p "$MSI_DIR" "$ROOT/dist"
  build_msi "$next" "$next_msi" || return 1
  build_msi "$version" "$msi" || return 1
  local t
  for t in Shortcut ServiceInstall ServiceControl Upgrade; do
    echo "== $t"; msiinfo export "$msi" "$t" | tail -n +4
  done > "$MSI_DIR/tables.txt"
  log "$(basename "$msi"): $(du -h "$msi" | cut -f1); tables in $MSI_DIR/tables.txt"

  need_linux_build || return 1
  wine_down
  xvfb_up || return 1
  WINEPREFIX=$MSI_PREFIX wineserver -k 2>/dev/null
  rm -rf "$MSI_PREFIX"
  MSI_OK=0
  local w_msi w_next
  w_msi=$(winepath -w "$msi" 2>/dev/null); w_next=$(winepath -w "$next_msi" 2>/dev/null)

  log "msi: install $version"
  msi_wine bash -c 'wine msiexec /i "$1" /qn /l*v "$2"; echo $? > "$3"' install \
    "$w_msi" "$(winepath -w "$MSI_DIR/install.log" 2>/dev/null)" "$MSI_DIR/install.rc"
  msi_client_shot
  msi_install_checks "$version"

  log "msi: the service"
  msi_service_run
  msi_service_checks

  log "msi: upgrade to $next, then $version over it"
  msi_wine bash -c 'wine msiexec /i "$1" /qn; echo $? > "$3"; wine msiexec /i "$2" /qn; echo $? > "$4"' upgrade \
    "$w_next" "$w_msi" "$MSI_DIR/upgrade.rc" "$MSI_DIR/downgrade.rc"
  msi_check "upgrade: msiexec /i $next exit 0" [ "$(cat "$MSI_DIR/upgrade.rc")" = 0 ]
  msi_check "the older $version refused over $next (exit $(cat "$MSI_DIR/downgrade.rc"))" [ "$(cat "$MSI_DIR/downgrade.rc")" != 0 ]
  msi_check "one copy remains: uninstall entries '$(msi_uninstall_versions | tr '\n' ' ')'" [ "$(msi_uninstall_versions)" = "$next" ]
  msi_check "programs and service still there" [ -f "$MSI_PF/radiometer-client.exe" -a -f "$MSI_PF/service/radiometer-record.exe" -a -n "$(msi_service_key)" ]
  msi_check "the edited record.conf kept" grep -q '^every = 2' "$MSI_PD/record.conf"

  log "msi: uninstall"
  msi_wine bash -c 'wine msiexec /x "$1" /qn; echo $? > "$2"' uninstall "$w_next" "$MSI_DIR/uninstall.rc"
  msi_check "msiexec /x exit 0" [ "$(cat "$MSI_DIR/uninstall.rc")" = 0 ]
  msi_check "Program Files\\Radiometer Data Client removed" [ ! -e "$MSI_PF" ]
  msi_check "Start-menu entries removed" [ -z "$(msi_menu_dir)" ]
  msi_check "service removed" [ -z "$(msi_service_key)" ]
  msi_check "uninstall entry removed" [ -z "$(msi_uninstall_versions)" ]
  msi_check "recordings and record.conf left ($(ls "$MSI_PD"/record/raw 2>/dev/null | wc -l) archive files)" \
    [ -n "$(ls "$MSI_PD"/record/raw/*.rdr 2>/dev/null)" -a -f "$MSI_PD/record.conf" ]
  return $MSI_OK
}

STEPS=(deps libs build test bench shot package msi)
[ $# -gt 0 ] && STEPS=("$@")
status=0
for s in "${STEPS[@]}"; do
  declare -F "step_$s" >/dev/null || die "unknown step: $s"
  log "step $s"
  if ! timed "step $s" "step_$s"; then
    status=1
    # Later steps need what the build makes; the checks may go on.
    case $s in deps|libs|build) break ;; esac
  fi
done
cleanup
echo "wine: $WINE_PASSED passed, $WINE_FAILED failed"
exit $status
