#!/usr/bin/env bash
# scripts/windows.sh [STEP...]: builds the programs for 64-bit Windows with
# mingw-w64, runs their tests under Wine and writes
# dist/RadiometerDataClient-VERSION-win64.zip.
#
# Steps (default: all, in this order):
#   deps     apt packages: mingw-w64 (posix threads), Wine, Xvfb, fonts
#   qt       static Qt 6.4.2 (qtbase) for Windows, built once
#            into $RDC_WIN_CACHE/qt-6.4.2 and reused while its stamp matches
#   libs     {fmt} (header-only) and GoogleTest cross-built into build/win/deps
#   netcdf   static netCDF-C 4.9.0 (classic formats, no HDF5) for the recorder,
#            built once into $RDC_WIN_CACHE/netcdf-4.9.0, reused while its stamp matches
#   qcustomplot  static QCustomPlot 2.1.0 (the Plot tab) from Debian's source,
#            built once into $RDC_WIN_CACHE/qcustomplot-2.1.0, reused while its stamp matches
#   build    the project into build/win
#   test     the tests under Wine (ctest), in a private network namespace
#   compare  radiometer-decode of the Linux and the Windows build over the same
#            raw replies, byte for byte
#   cli      radiometer-cli.exe under Wine against the Linux radiometer-sim,
#            inside a private network namespace
#   sim      the Linux radiometer-cli against radiometer-sim.exe under Wine,
#            inside a private network namespace
#   shot     the client on Xvfb under Wine -> docs/windows-client.png and
#            docs/windows-plot.png
#   package  dist/RadiometerDataClient-VERSION-win64.zip
#
# Needs root for apt and for `unshare --net`. Environment:
#   RDC_WIN_CACHE   cache directory outside the tree (default /var/cache/rdc-win)
#   RDC_WIN_JOBS    parallel jobs (default: nproc)
#   RDC_LINUX_BUILD Linux build used by `compare` and `cli` (default build/test-default)
#   RDC_WIN_TREE    the Windows build tree (default build/win/tree)
#   RDC_WINEPREFIX  Wine prefix (default $RDC_WIN_CACHE/wineprefix); runs that
#                   may overlap need one each, since a step stops the prefix's
#                   wineserver
#   RDC_WIN_KEEP_QT_BUILD  set: keep Qt's build trees in the cache (2-3 GB)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

CACHE=${RDC_WIN_CACHE:-/var/cache/rdc-win}
JOBS=${RDC_WIN_JOBS:-$(nproc)}
QT_VER=6.4.2
QT_PREFIX=$CACHE/qt-$QT_VER
SRC=$CACHE/src
APTSRC=$CACHE/apt
BUILD=$ROOT/build/win
DEPS=$BUILD/deps
LINUX_BUILD=${RDC_LINUX_BUILD:-$ROOT/build/test-default}
TOOLCHAIN_SRC=$ROOT/cmake/mingw-w64-x86_64.cmake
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

# The configure line of qtbase. Everything the project does not use is off;
# network is off because the program talks through its own platform layer.
# tabletevent and direct2d are off because Debian's +dfsg source lacks the
# wintab header; directwrite3 is off because 6.4.2 builds its font database
# only together with direct2d, and directwrite too because 6.4.2's print
# engine (PrintSupport, for the plots' PDF) calls into the DirectWrite font
# engine that is compiled only with direct2d.
qt_configure_args() {
  printf '%s\n' \
    -prefix "$QT_PREFIX" \
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
    -qt-host-path /usr \
    -static -static-runtime -release -opensource -confirm-license \
    -nomake tests -nomake examples \
    -no-opengl -no-dbus -no-icu \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
    -no-feature-sql -no-feature-network \
    -no-feature-concurrent -no-feature-xml \
    -no-feature-tabletevent -no-feature-direct2d -no-feature-directwrite -no-feature-directwrite3 -no-feature-vulkan \
    -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
}
qt_stamp() {
  { qt_configure_args; cat "$TOOLCHAIN_SRC"; ls "$SRC"/qt6-base_*.orig.tar.* 2>/dev/null | xargs -r -n1 basename; } | sha256sum | cut -c1-16
}

step_deps() {
  local pkgs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
              wine64 wine fonts-wine fonts-liberation fonts-dejavu-core xvfb xauth
              libxrender1 libxrandr2 libxcursor1 libxi6 libxcomposite1 libxinerama1 libxfixes3
              libxxf86vm1 libgnutls30 libdbus-1-3 libcups2
              cmake ninja-build perl xz-utils zip unzip imagemagick x11-utils xdotool iproute2 util-linux
              qt6-base-dev qt6-base-dev-tools googletest libfmt-dev dpkg-dev libz-mingw-w64-dev)
  local missing=() p
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || die "needs root to install: ${missing[*]}"
  apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Debian's sources for Qt, through a private source list and state directory
# (never touching /etc/apt). qtbase is required; a module whose source cannot
# be had is left out, and the build then goes without what needs it.
APT_O=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APTSRC/parts"
       -o "Dir::State::Lists=$APTSRC/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
apt_source_lists() {
  mkdir -p "$APTSRC/parts" "$APTSRC/lists/partial" "$SRC"
  rm -f "$APTSRC"/parts/*
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" > "$APTSRC/parts/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$APTSRC/parts/main.list"
  fi
  apt-get "${APT_O[@]}" -qq update
}
# fetch_qt_source DEBIAN-NAME MODULE: unpacks $SRC/MODULE-everywhere-src-$QT_VER.
fetch_qt_source() {
  local pkg=$1 dir=$SRC/$2-everywhere-src-$QT_VER tarball
  [ -d "$dir" ] && return 0
  ( cd "$SRC" && apt-get "${APT_O[@]}" -qq source --download-only "$pkg" ) 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2
  tarball=$(ls "$SRC/${pkg}_$QT_VER"*.orig.tar.* 2>/dev/null | head -1)
  [ -n "$tarball" ] && [ -s "$tarball" ] || { log "source of $pkg not available"; return 1; }
  tar -C "$SRC" -xf "$tarball" && [ -d "$dir" ]
}

build_qtbase() {
  local b=$CACHE/build-qtbase
  rm -rf "$b" && mkdir -p "$b" "$QT_PREFIX" && cp "$TOOLCHAIN_SRC" "$TOOLCHAIN" || return 1
  local args; mapfile -t args < <(qt_configure_args)
  ( cd "$b" && timed "qtbase configure" nice -n 10 "$SRC/qtbase-everywhere-src-$QT_VER/configure" "${args[@]}" > configure.log 2>&1 ) \
    || { tail -40 "$b/configure.log"; return 1; }
  timed "qtbase build" nice -n 10 cmake --build "$b" --parallel "$JOBS" > "$b/build.log" 2>&1 \
    || { tail -40 "$b/build.log"; return 1; }
  timed "qtbase install" cmake --install "$b" > "$b/install.log" 2>&1
}

step_qt() {
  local stamp
  # Nothing to fetch when the cached Qt was built from the source at hand.
  stamp=$(qt_stamp)
  if [ "$(cat "$QT_PREFIX/.rdc-stamp" 2>/dev/null)" = "$stamp" ]; then
    log "static Qt $QT_VER for Windows present in $QT_PREFIX"
    return 0
  fi
  timed "qt source lists" apt_source_lists || return 1
  timed "qtbase source" fetch_qt_source qt6-base qtbase || return 1
  stamp=$(qt_stamp)
  rm -rf "$QT_PREFIX"
  build_qtbase || return 1
  echo "$stamp" > "$QT_PREFIX/.rdc-stamp"
  # The build tree (2-3 GB) and unpacked source are not needed again; the
  # tarball stays for the stamp.
  [ -n "${RDC_WIN_KEEP_QT_BUILD:-}" ] || rm -rf "$CACHE"/build-qtbase "$SRC"/qtbase-everywhere-src-"$QT_VER"
  return 0
}

# {fmt} header-only and GoogleTest from Debian's /usr/src/googletest, both
# for mingw, into build/win/deps.
step_libs() {
  local cfg=$DEPS/lib/cmake/fmt
  rm -rf "$DEPS/include/fmt" && mkdir -p "$DEPS/include" "$cfg" && cp -r /usr/include/fmt "$DEPS/include/" || return 1
  local fmtver; fmtver=$(dpkg-query -W -f='${Version}' libfmt-dev 2>/dev/null | sed 's/[+~-].*//')
  cat > "$cfg/fmt-config.cmake" <<EOF_FMT
# Debian's {fmt} headers, used header-only for Windows.
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$DEPS/include"
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
EOF_FMT
  cat > "$cfg/fmt-config-version.cmake" <<EOF_FMTV
set(PACKAGE_VERSION "${fmtver:-9.1.0}")
set(PACKAGE_VERSION_COMPATIBLE TRUE)
if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
  set(PACKAGE_VERSION_EXACT TRUE)
endif()
EOF_FMTV
  local b=$BUILD/gtest-build
  [ -f "$DEPS/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  # Native Windows threads rather than winpthreads: what GoogleTest knows best there.
  cmake -S /usr/src/googletest -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_SRC" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" -Dgtest_disable_pthreads=ON \
    -DBUILD_GMOCK=ON > "$BUILD/gtest-configure.log" 2>&1 || { tail -20 "$BUILD/gtest-configure.log"; return 1; }
  cmake --build "$b" --parallel "$JOBS" > "$BUILD/gtest-build.log" 2>&1 || { tail -20 "$BUILD/gtest-build.log"; return 1; }
  cmake --install "$b" > /dev/null
}

# netCDF-C for the recorder, from Debian's source: static, without HDF5, so
# it writes the classic formats (CDF5, 64-bit offset) and no NetCDF-4 files.
# The NetCDF-4 interface stays on: 4.9.0's dispatch layer calls into it and
# does not link without it. zlib is mingw's static one, so no DLL is needed.
NC_VER=4.9.0
NC_PREFIX=$CACHE/netcdf-$NC_VER
netcdf_configure_args() {
  printf '%s\n' -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_SRC" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$NC_PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_NETCDF_4=ON -DENABLE_HDF5=OFF -DENABLE_NCZARR=OFF -DENABLE_DAP=OFF -DENABLE_BYTERANGE=OFF \
    -DENABLE_PLUGINS=OFF -DENABLE_FILTER_TESTING=OFF -DENABLE_PARALLEL4=OFF -DENABLE_LOGGING=OFF \
    -DENABLE_TESTS=OFF -DBUILD_UTILITIES=OFF -DENABLE_EXAMPLES=OFF \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
}
netcdf_tarball() { ls "$SRC"/netcdf_"$NC_VER"*.orig.tar.* 2>/dev/null | head -1; }
netcdf_stamp() {
  { netcdf_configure_args; cat "$TOOLCHAIN_SRC"; netcdf_tarball | xargs -r -n1 basename; } | sha256sum | cut -c1-16
}
step_netcdf() {
  if [ -n "$(netcdf_tarball)" ] && [ "$(cat "$NC_PREFIX/.rdc-stamp" 2>/dev/null)" = "$(netcdf_stamp)" ]; then
    log "netCDF-C $NC_VER for Windows present in $NC_PREFIX"
    return 0
  fi
  if [ -z "$(netcdf_tarball)" ]; then
    timed "netcdf source lists" apt_source_lists || return 1
    ( cd "$SRC" && apt-get "${APT_O[@]}" -qq source --download-only netcdf ) 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2
    [ -s "$(netcdf_tarball)" ] || { log "source of netcdf $NC_VER not available: $(ls "$SRC" | grep '^netcdf_' | tr '\n' ' ')"; return 1; }
  fi
  local src=$SRC/netcdf-c-$NC_VER b=$CACHE/build-netcdf args
  rm -rf "$src" "$b" "$NC_PREFIX" && mkdir -p "$b" && tar -C "$SRC" -xf "$(netcdf_tarball)" && [ -d "$src" ] || return 1
  mapfile -t args < <(netcdf_configure_args)
  timed "netcdf configure" cmake -S "$src" -B "$b" "${args[@]}" > "$b/configure.log" 2>&1 \
    || { tail -30 "$b/configure.log"; return 1; }
  timed "netcdf build" nice -n 10 cmake --build "$b" --parallel "$JOBS" > "$b/build.log" 2>&1 \
    || { tail -30 "$b/build.log"; return 1; }
  cmake --install "$b" > "$b/install.log" 2>&1 || { tail -30 "$b/install.log"; return 1; }
  netcdf_stamp > "$NC_PREFIX/.rdc-stamp"
  rm -rf "$b" "$src"
}

# QCustomPlot for the Plot tab, from Debian's source package: unpacking it
# applies Debian's patches, among them the one that makes the header pass
# Qt 6's moc. Debian's own CMakeLists builds a shared library only, so a
# small one of ours builds it static against the static Qt, with a CMake
# package file for the project to find. Rebuilt when the Qt, the source or
# this recipe changes.
QCP_VER=2.1.0
QCP_PREFIX=$CACHE/qcustomplot-$QCP_VER
qcp_dsc() { ls "$SRC"/qcustomplot_"$QCP_VER"*.dsc 2>/dev/null | head -1; }
qcp_stamp() {
  { cat "$QT_PREFIX/.rdc-stamp" 2>/dev/null; qcp_dsc | xargs -r -n1 basename; declare -f step_qcustomplot; } \
    | sha256sum | cut -c1-16
}
step_qcustomplot() {
  [ -f "$QT_PREFIX/.rdc-stamp" ] || die "no static Qt in $QT_PREFIX: run the qt step"
  if [ -n "$(qcp_dsc)" ] && [ "$(cat "$QCP_PREFIX/.rdc-stamp" 2>/dev/null)" = "$(qcp_stamp)" ]; then
    log "QCustomPlot $QCP_VER for Windows present in $QCP_PREFIX"
    return 0
  fi
  if [ -z "$(qcp_dsc)" ]; then
    timed "qcustomplot source lists" apt_source_lists || return 1
    ( cd "$SRC" && apt-get "${APT_O[@]}" -qq source --download-only qcustomplot ) 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2
    [ -n "$(qcp_dsc)" ] || { log "source of qcustomplot $QCP_VER not available"; return 1; }
  fi
  local src=$CACHE/build-qcustomplot/src b=$CACHE/build-qcustomplot/build
  rm -rf "$CACHE/build-qcustomplot" "$QCP_PREFIX" && mkdir -p "$b" || return 1
  dpkg-source -x "$(qcp_dsc)" "$src" > "$b/unpack.log" 2>&1 && [ -f "$src/qcustomplot.cpp" ] \
    || { tail -20 "$b/unpack.log"; return 1; }
  cat > "$b/CMakeLists.txt" <<EOF_QCP
cmake_minimum_required(VERSION 3.22)
project(qcustomplot_static LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_AUTOMOC ON)
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
# Neither QCUSTOMPLOT_COMPILE_LIBRARY nor QCUSTOMPLOT_USE_LIBRARY: no DLL
# import or export marks in a static library.
add_library(qcustomplot STATIC $src/qcustomplot.cpp $src/qcustomplot.h)
target_link_libraries(qcustomplot PUBLIC Qt6::Widgets Qt6::PrintSupport)
install(TARGETS qcustomplot ARCHIVE DESTINATION lib)
install(FILES $src/qcustomplot.h DESTINATION include)
EOF_QCP
  timed "qcustomplot configure" "$QT_PREFIX/bin/qt-cmake" -S "$b" -B "$b/out" -G Ninja \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$QCP_PREFIX" > "$b/configure.log" 2>&1 || { tail -30 "$b/configure.log"; return 1; }
  timed "qcustomplot build" nice -n 10 cmake --build "$b/out" --parallel "$JOBS" > "$b/build.log" 2>&1 \
    || { tail -30 "$b/build.log"; return 1; }
  cmake --install "$b/out" > "$b/install.log" 2>&1 || { tail -30 "$b/install.log"; return 1; }
  mkdir -p "$QCP_PREFIX/lib/cmake/QCustomPlotQt6" && cat > "$QCP_PREFIX/lib/cmake/QCustomPlotQt6/QCustomPlotQt6Config.cmake" <<'EOF_QCPC'
# QCustomPlot, static, for Windows (scripts/windows.sh): the same target
# name as Debian's package for Linux.
include(CMakeFindDependencyMacro)
find_dependency(Qt6 COMPONENTS Widgets PrintSupport)
if(NOT TARGET QCustomPlotQt6::QCustomPlotQt6)
  get_filename_component(_qcp_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(QCustomPlotQt6::QCustomPlotQt6 STATIC IMPORTED)
  set_target_properties(QCustomPlotQt6::QCustomPlotQt6 PROPERTIES
    IMPORTED_LOCATION "${_qcp_prefix}/lib/libqcustomplot.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_qcp_prefix}/include"
    INTERFACE_LINK_LIBRARIES "Qt6::Widgets;Qt6::PrintSupport")
  unset(_qcp_prefix)
endif()
EOF_QCPC
  qcp_stamp > "$QCP_PREFIX/.rdc-stamp"
  rm -rf "$CACHE/build-qcustomplot"
}

TREE=${RDC_WIN_TREE:-$BUILD/tree}
step_build() {
  [ -f "$QT_PREFIX/.rdc-stamp" ] || die "no static Qt in $QT_PREFIX: run the qt step"
  [ -f "$NC_PREFIX/.rdc-stamp" ] || die "no netCDF-C in $NC_PREFIX: run the netcdf step"
  [ -f "$QCP_PREFIX/.rdc-stamp" ] || die "no QCustomPlot in $QCP_PREFIX: run the qcustomplot step"
  # -static: one .exe per program, no libstdc++/libgcc/winpthread DLLs.
  timed "project configure" "$QT_PREFIX/bin/qt-cmake" -S "$ROOT" -B "$TREE" -G Ninja \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_EXE_LINKER_FLAGS="-static" \
    -Dfmt_DIR="$DEPS/lib/cmake/fmt" -DGTest_DIR="$DEPS/lib/cmake/GTest" \
    -DnetCDF_DIR="$NC_PREFIX/lib/cmake/netCDF" \
    -DQCustomPlotQt6_DIR="$QCP_PREFIX/lib/cmake/QCustomPlotQt6" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/wine \
    -DRDC_BENCH=OFF -DRDC_TESTS=ON > "$BUILD/configure.log" 2>&1 \
    || { tail -40 "$BUILD/configure.log"; return 1; }
  timed "project build" cmake --build "$TREE" --parallel "$JOBS" > "$BUILD/build.log" 2>&1 \
    || { grep -B2 -A12 -m5 'error' "$BUILD/build.log" | head -80; return 1; }
}

# Wine: a private prefix, the server kept up between runs and stopped at
# the end. Xvfb only for what shows a real window.
WINE_STARTED=
wine_up() {
  [ -n "$WINE_STARTED" ] && return 0
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timed "wine prefix" wine cmd /c exit > /dev/null 2>&1 || return 1
  fi
  wineserver -p
  # Wine's own background programs (services, explorer) start with the
  # first program and keep its output open: start them here, not under
  # ctest, which would wait for that output to end.
  wine cmd /c exit > /dev/null 2>&1
  WINE_STARTED=1
}
# Stops the wineserver of our private prefix, whoever started it: the steps
# that run in a network namespace need one started inside it, since the
# server makes the sockets and answers the adapter queries.
wine_down() {
  wineserver -k 2>/dev/null && wineserver -w 2>/dev/null
  WINE_STARTED=
  return 0
}
# in_netns_with_wine CMD...: runs CMD in a new network namespace with only
# loopback up, with a wineserver of its own started there first (and the
# prefix made there, the first time). Call wine_down before.
in_netns_with_wine() {
  mkdir -p "$WINEPREFIX"
  unshare --net -- bash -c '
    ip link set lo up || exit 1
    [ -f "$WINEPREFIX/system.reg" ] || wine cmd /c exit > /dev/null 2>&1
    wineserver -p
    # Wine starts its background programs (services, explorer) with the
    # first program, and they keep its output open: start them here, not
    # under a command whose output is waited for.
    wine cmd /c exit > /dev/null 2>&1
    "$@"
    rc=$?
    wineserver -k
    wineserver -w
    exit $rc
  ' netns "$@"
}

XVFB_PID=
xvfb_up() {
  [ -n "$XVFB_PID" ] && return 0
  local n
  for n in $(seq 90 99); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    sleep 1
    kill -0 "$XVFB_PID" 2>/dev/null && return 0
    XVFB_PID=
  done
  die "no free display for Xvfb"
}
cleanup() {
  wine_down
  # The screenshot's namespaces, should it have been cut short.
  ip netns delete "rdc-wcli-$$" 2>/dev/null
  ip netns delete "rdc-wsim-$$" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}
trap cleanup EXIT

# The summary counts every test program ctest ran under Wine and every check
# of the compare and cli steps.
WINE_PASSED=0
WINE_FAILED=0
count_check() {
  if [ "$1" -eq 0 ]; then WINE_PASSED=$((WINE_PASSED + 1)); else WINE_FAILED=$((WINE_FAILED + 1)); fi
  return $(($1 != 0))
}
# The whole run is in one private network namespace: the wineserver makes
# the sockets and answers the adapter queries, so it is started in there, and
# the tests that open connections refuse to run if they see anything but
# loopback.
step_test() {
  wine_down
  # Tests run with the offscreen platform plugin and need no display.
  local out=$BUILD/ctest.log rc
  in_netns_with_wine bash -c 'cd "$1" && WINEQT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600' \
    ctest "$TREE" > "$out" 2>&1
  rc=$?
  grep -E '^ *[0-9]+/[0-9]+ Test|tests passed|tests failed' "$out" >&2
  [ $rc -eq 0 ] || grep -A30 -E '\*\*\*Failed|\(Failed\)|\(Timeout\)' "$out" | head -120 >&2
  local total failed
  total=$(grep -oE 'out of [0-9]+' "$out" | tail -1 | grep -oE '[0-9]+')
  failed=$(grep -oE '[0-9]+ tests failed' "$out" | tail -1 | grep -oE '^[0-9]+')
  WINE_PASSED=$((WINE_PASSED + ${total:-0} - ${failed:-0}))
  WINE_FAILED=$((WINE_FAILED + ${failed:-0}))
  return $rc
}

LINUX_SIM=$LINUX_BUILD/sim/radiometer-sim
LINUX_CLI=$LINUX_BUILD/tools/radiometer-cli
LINUX_DECODE=$LINUX_BUILD/tools/radiometer-decode
WIN_CLI=$TREE/tools/radiometer-cli.exe
WIN_DECODE=$TREE/tools/radiometer-decode.exe
WIN_CLIENT=$TREE/app/radiometer-client.exe
WIN_RECORD=$TREE/record/radiometer-record.exe
WIN_SIM=$TREE/sim/radiometer-sim.exe
need_linux_build() {
  [ -x "$LINUX_SIM" ] && [ -x "$LINUX_CLI" ] && [ -x "$LINUX_DECODE" ] && return 0
  log "building the Linux programs in $LINUX_BUILD"
  [ -f "$LINUX_BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null || return 1
  cmake --build "$LINUX_BUILD" --target radiometer-sim radiometer-cli radiometer-decode -j"$JOBS" > /dev/null
}

# Every reply kind from the Linux simulator, saved raw by the Linux
# radiometer-cli, plus replies the simulator cuts short; all of it inside a
# private network namespace with only loopback up.
COMMANDS=(SEND_LEV1_DATA SEND_LEV2_DATA SEND_HKD_DATA SEND_RAD_STAT SEND_MET_DATA
          DS_TERM_MEAS DS_START_MEAS DS_MOV_EL_AZ DS_SET_FLAGS DS_CLR_RET_TABLE DS_SEL_RET
          DS_TAKE_SAMP DS_UPDATE_HKD DS_UPDATE_STAT DS_RUN_CAL)
capture_replies() {
  local raw=$1
  rm -rf "$raw" && mkdir -p "$raw"
  unshare --net -- bash -c '
    set -u
    ip link set lo up
    sim=$1 cli=$2 raw=$3; shift 3
    "$sim" --listen 127.0.0.1:7000 > "$raw/sim.log" &
    whole=$!
    "$sim" --listen 127.0.0.1:7001 --fault truncate --seed 7 > "$raw/sim-truncate.log" &
    cut=$!
    sleep 0.5
    for c in "$@"; do
      "$cli" --server 127.0.0.1 --port 7000 --timeout 10 --raw "$raw/$c.bin" "$c" > /dev/null 2>&1
    done
    for c in SEND_LEV1_DATA SEND_HKD_DATA SEND_RAD_STAT; do
      "$cli" --server 127.0.0.1 --port 7001 --timeout 10 --raw "$raw/$c-truncated.bin" "$c" > /dev/null 2>&1
    done
    kill $whole $cut; wait
  ' capture "$LINUX_SIM" "$LINUX_CLI" "$raw" "${COMMANDS[@]}"
  ls "$raw"/*.bin > /dev/null 2>&1
}

# radiometer-decode of both builds over the same raw replies, in each of its
# outputs, compared byte for byte.
step_compare() {
  need_linux_build || return 1
  wine_up || return 1
  local dir=$BUILD/compare raw f mode name same=0 differ=0 crlf=0
  raw=$dir/raw
  capture_replies "$raw" || { log "no replies captured"; return 1; }
  mkdir -p "$dir/linux" "$dir/windows"
  for f in "$raw"/*.bin; do
    for mode in text --csv --json; do
      name=$(basename "$f" .bin)${mode#--}
      local args=("$f"); [ "$mode" = text ] || args=("$mode" "$f")
      "$LINUX_DECODE" "${args[@]}" > "$dir/linux/$name.out" 2>/dev/null
      wine "$WIN_DECODE" "${args[@]}" > "$dir/windows/$name.out" 2>/dev/null
      if cmp -s "$dir/linux/$name.out" "$dir/windows/$name.out"; then
        same=$((same + 1))
      else
        differ=$((differ + 1))
        # Told apart: only the line ends (the C runtime's text mode) or more.
        if cmp -s "$dir/linux/$name.out" <(sed 's/\r$//' "$dir/windows/$name.out"); then
          crlf=$((crlf + 1))
        else
          log "decode differs: $name"
          diff <(cat -A "$dir/linux/$name.out") <(cat -A "$dir/windows/$name.out") | head -10 >&2
        fi
      fi
    done
  done
  # A reply through standard input ('-') as well.
  f=$raw/SEND_LEV1_DATA.bin
  "$LINUX_DECODE" - < "$f" > "$dir/linux/stdin.out" 2>/dev/null
  wine "$WIN_DECODE" - < "$f" > "$dir/windows/stdin.out" 2>/dev/null
  if cmp -s "$dir/linux/stdin.out" "$dir/windows/stdin.out"; then same=$((same + 1)); else
    differ=$((differ + 1))
    cmp -s "$dir/linux/stdin.out" <(sed 's/\r$//' "$dir/windows/stdin.out") && crlf=$((crlf + 1)) || log "decode differs: stdin"
  fi
  echo "decode compare: $same identical, $differ different ($crlf of them only in CR LF line ends); outputs in $dir" | tee "$dir/summary.txt" >&2
  count_check "$differ"
}

# The Windows radiometer-cli under Wine against the Linux simulator, in a
# network namespace of their own. The wineserver makes the sockets, so it is
# started inside the namespace too.
step_cli() {
  need_linux_build || return 1
  wine_down
  local dir=$BUILD/cli
  rm -rf "$dir" && mkdir -p "$dir"
  in_netns_with_wine bash -c '
    sim=$1 cli=$2 dir=$3
    "$sim" --listen 127.0.0.1:7000 > "$dir/sim.log" &
    s=$!
    for i in $(seq 1 50); do grep -q "listening on" "$dir/sim.log" && break; sleep 0.1; done
    wine "$cli" --server 127.0.0.1 --port 7000 --timeout 20 --raw "$dir/lev1.bin" SEND_LEV1_DATA > "$dir/reply.txt" 2> "$dir/reply.err"
    echo $? > "$dir/reply.rc"
    wine "$cli" --server 127.0.0.1 --port 7001 --timeout 20 SEND_HKD_DATA > "$dir/refused.txt" 2> "$dir/refused.err"
    echo $? > "$dir/refused.rc"
    kill $s; wait
  ' cli "$LINUX_SIM" "$WIN_CLI" "$dir"
  local ok=0
  if [ "$(cat "$dir/reply.rc")" = 0 ] && [ -s "$dir/reply.txt" ] && grep -q SEND_LEV1_DATA "$dir/sim.log"; then
    log "radiometer-cli.exe: decoded reply, $(wc -l < "$dir/reply.txt") lines (first: $(head -1 "$dir/reply.txt"))"
    count_check 0
  else
    log "radiometer-cli.exe: no decoded reply (rc $(cat "$dir/reply.rc")): $(head -3 "$dir/reply.err")"
    count_check 1; ok=1
  fi
  if [ "$(cat "$dir/refused.rc")" = 2 ] && grep -q "The attempt to connect was forcefully rejected!" "$dir/refused.err"; then
    log "radiometer-cli.exe, nobody listening: $(head -1 "$dir/refused.err")"
    count_check 0
  else
    log "radiometer-cli.exe, nobody listening: rc $(cat "$dir/refused.rc"): $(head -3 "$dir/refused.err")"
    count_check 1; ok=1
  fi
  return $ok
}

# radiometer-sim.exe under Wine serving the Linux radiometer-cli, in a network
# namespace of their own: a Level 1 reply that the client decodes, then a
# stop on SIGINT, which Wine hands to the console's Ctrl+C handler.
step_sim() {
  need_linux_build || return 1
  [ -f "$WIN_SIM" ] || { log "no radiometer-sim.exe: run the build step"; return 1; }
  wine_down
  local dir=$BUILD/sim
  rm -rf "$dir" && mkdir -p "$dir"
  in_netns_with_wine bash -c '
    sim=$1 cli=$2 dir=$3
    wine "$sim" --listen 127.0.0.1:7000 > "$dir/sim.log" 2> "$dir/sim.err" &
    s=$!
    for i in $(seq 1 300); do grep -q "listening on" "$dir/sim.log" && break; sleep 0.1; done
    "$cli" --server 127.0.0.1 --port 7000 --timeout 20 SEND_LEV1_DATA > "$dir/reply.txt" 2> "$dir/reply.err"
    echo $? > "$dir/reply.rc"
    kill -INT $s
    for i in $(seq 1 100); do kill -0 $s 2> /dev/null || break; sleep 0.1; done
    kill -KILL $s 2> /dev/null
    wait $s 2> /dev/null
  ' sim "$WIN_SIM" "$LINUX_CLI" "$dir"
  local ok=0
  if [ "$(cat "$dir/reply.rc" 2> /dev/null)" = 0 ] && [ "$(head -1 "$dir/reply.txt")" = "LEVEL 1 Data" ] &&
     grep -q '^BRT:' "$dir/reply.txt" && grep -q 'SEND_LEV1_DATA \[aa 8b 2c 00 00\] reply' "$dir/sim.log"; then
    log "radiometer-sim.exe: Level 1 reply decoded by radiometer-cli, $(wc -l < "$dir/reply.txt") lines"
    count_check 0
  else
    log "radiometer-sim.exe: no decoded Level 1 reply (cli rc $(cat "$dir/reply.rc" 2> /dev/null)): $(head -3 "$dir/reply.err" "$dir/sim.err" "$dir/sim.log")"
    count_check 1; ok=1
  fi
  if grep -q '^radiometer-sim stopped' "$dir/sim.log"; then
    log "radiometer-sim.exe: stopped on SIGINT"
    count_check 0
  else
    log "radiometer-sim.exe: did not stop on SIGINT: $(tail -2 "$dir/sim.log")"
    count_check 1; ok=1
  fi
  return $ok
}

# The Plot tab of the reply just received, in the received-data window,
# which the reply made the active one: found by its title bar's blue, as
# the main window was. Its Plot tab, the BLB block chosen in the block box
# from the block box's list, then the colour map switch beside it.
shot_plot() {
  local dir=$1 at x y
  at=$(convert "$ROOT/docs/windows-client.png" -fuzz 2% -fill black +opaque "#2D89E4" -fill white -opaque "#2D89E4" \
         -format '%@' info: 2>/dev/null)
  x=$(echo "$at" | sed -n 's/^[0-9]*x[0-9]*+\([0-9]*\)+[0-9]*$/\1/p')
  y=$(echo "$at" | sed -n 's/^[0-9]*x[0-9]*+[0-9]*+\([0-9]*\)$/\1/p')
  [ -n "$x" ] && [ -n "$y" ] || { log "the received-data window was not found on the screen"; return 1; }
  xdotool mousemove $((x + SHOT_PLOT_TAB_X)) $((y + SHOT_PLOT_TAB_Y)) click 1
  sleep 2
  xdotool mousemove $((x + SHOT_BLOCK_X)) $((y + SHOT_BLOCK_Y)) click 1
  sleep 1
  # The simulator's Level 1 blocks in the list: BRT, SPC, BLB, IRT (keys do
  # not reach Wine's popup from here: clicks).
  xdotool mousemove $((x + SHOT_BLOCK_X - 20)) $((y + SHOT_BLB_Y)) click 1
  sleep 1
  xdotool mousemove $((x + SHOT_MAP_X)) $((y + SHOT_BLOCK_Y)) click 1
  # The pointer off the plot, so no read-out covers it.
  xdotool mousemove 5 5
  sleep 3
  import -window root -crop "$SHOT_DESKTOP+0+0" +repage "$dir/plot-desktop.png"
  # The received-data window alone: from its title bar down to its bottom
  # edge (its designed size, 518 x 547, plus the frame).
  convert "$dir/plot-desktop.png" \
    -crop "$((518 + 2 * SHOT_FRAME))x$((547 + SHOT_TITLE + 2 * SHOT_FRAME))+$((x - SHOT_FRAME))+$((y - SHOT_FRAME))" \
    +repage "$ROOT/docs/windows-plot.png"
  log "Plot tab: docs/windows-plot.png"
}
# Offsets in the received-data window from the top left of its title bar's
# blue, measured on Wine 8's frames: the Plot tab, the block box, BLB in its
# list, the colour map switch, the frame.
SHOT_PLOT_TAB_X=70 SHOT_PLOT_TAB_Y=48
SHOT_BLOCK_X=80 SHOT_BLOCK_Y=67 SHOT_BLB_Y=109 SHOT_MAP_X=150
SHOT_FRAME=4 SHOT_TITLE=24

# The client on Xvfb under Wine, in Wine's virtual desktop (which draws the
# window frames), laid out as at a site: two private network namespaces
# joined by a veth pair, the client's end 192.168.0.2/24, the Linux
# simulator at the client's default server 192.168.0.1:7000. A press of
# SEND_LEV1_DATA, then the picture of both windows. Nothing is added to this
# machine's own network.
SHOT_DESKTOP=900x860
step_shot() {
  if [ ! -f "$WIN_CLIENT" ]; then
    log "no radiometer-client.exe: run the build step"
    return 1
  fi
  need_linux_build || return 1
  wine_down
  xvfb_up || return 1
  local dir=$BUILD/shot cli=rdc-wcli-$$ sim=rdc-wsim-$$ ns
  rm -rf "$dir" && mkdir -p "$dir"
  ip netns add "$cli" && ip netns add "$sim" || return 1
  ip -n "$cli" link add eth0 type veth peer name eth0 netns "$sim"
  ip -n "$sim" addr add 192.168.0.1/24 dev eth0
  ip -n "$cli" addr add 192.168.0.2/24 dev eth0
  for ns in "$sim" "$cli"; do ip -n "$ns" link set lo up; ip -n "$ns" link set eth0 up; done
  ip netns exec "$sim" "$LINUX_SIM" --listen 192.168.0.1:7000 > "$dir/sim.log" 2>&1 &
  local simPid=$!
  ( cd "$dir" && exec ip netns exec "$cli" bash -c '
      wineserver -p
      # The received-data window opens on its Text tab, whichever tab an
      # earlier run left chosen in this prefix.
      wine reg delete "HKCU\\Software\\Radiometer Data Client\\Radiometer Data Client\\MatrixFile" /v tab /f > /dev/null 2>&1
      WINEQT_QPA_PLATFORM=windows:fontengine=freetype exec wine explorer /desktop=rdc,$1 "$2"' \
      shot "$SHOT_DESKTOP" "$WIN_CLIENT" > "$dir/client.log" 2>&1 ) &
  local clientPid=$!
  sleep 12
  import -window root -crop "$SHOT_DESKTOP+0+0" +repage "$dir/started.png"
  # The button by the window's place: the top left of its title bar's blue,
  # then the button's offset in the window's fixed layout.
  local at x y
  at=$(convert "$dir/started.png" -fuzz 2% -fill black +opaque "#2D89E4" -fill white -opaque "#2D89E4" \
         -format '%@' info: 2>/dev/null)
  x=$(echo "$at" | sed -n 's/^[0-9]*x[0-9]*+\([0-9]*\)+[0-9]*$/\1/p')
  y=$(echo "$at" | sed -n 's/^[0-9]*x[0-9]*+[0-9]*+\([0-9]*\)$/\1/p')
  local ok=1
  if [ -n "$x" ] && [ -n "$y" ]; then
    xdotool mousemove $((x + 84)) $((y + 188)) click 1
    sleep 6
    import -window root -crop "$SHOT_DESKTOP+0+0" +repage "$ROOT/docs/windows-client.png"
    grep -q "SEND_LEV1_DATA" "$dir/sim.log" && grep -q "192.168.0.2" "$dir/sim.log" && ok=0
    [ $ok -eq 0 ] && { shot_plot "$dir" || ok=1; }
  else
    log "the client's window was not found on the screen"
  fi
  ip netns exec "$cli" wineserver -k 2>/dev/null
  kill "$simPid" "$clientPid" 2>/dev/null
  wait "$simPid" "$clientPid" 2>/dev/null
  ip netns delete "$cli"; ip netns delete "$sim"
  if [ $ok -eq 0 ]; then
    log "radiometer-client.exe: SEND_LEV1_DATA answered by the simulator ($(grep -m1 SEND_LEV1_DATA "$dir/sim.log")); screenshot: docs/windows-client.png"
  else
    log "radiometer-client.exe: no request reached the simulator; screens in $dir"
    cp "$dir/started.png" "$ROOT/docs/windows-client.png" 2>/dev/null
  fi
  count_check $ok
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
  for exe in "$WIN_CLIENT" "$WIN_CLI" "$WIN_DECODE" "$WIN_RECORD" "$WIN_SIM"; do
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
  product: OUT\nc\YYYYMMDD_lev1.nc, ..._lev2, _hkd, _met, _status. On
  Windows these are in CDF5, the classic NetCDF format with 64-bit sizes
  (no HDF5 here); the Linux build writes NetCDF-4. CDF5 is read by
  netCDF-C 4.4 or later (ncdump), Python's netCDF4 and xarray:
    xarray.open_dataset(r"C:\RADIOMETER\record\nc\20261212_lev2.nc")
  Windows does not replace a file that another program holds open: new
  rows for it wait and are written with the first tick after that program
  closes it. radiometer-record.exe --help lists the options;
  --rebuild YYYYMMDD makes a day's NetCDF files anew from the archive.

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

STEPS=(deps qt libs netcdf qcustomplot build test compare cli sim shot package)
[ $# -gt 0 ] && STEPS=("$@")
status=0
for s in "${STEPS[@]}"; do
  declare -F "step_$s" >/dev/null || die "unknown step: $s"
  log "step $s"
  if ! timed "step $s" "step_$s"; then
    status=1
    # Later steps need what the build makes; the checks may go on.
    case $s in deps|qt|libs|netcdf|build) break ;; esac
  fi
done
cleanup
echo "wine: $WINE_PASSED passed, $WINE_FAILED failed"
exit $status
