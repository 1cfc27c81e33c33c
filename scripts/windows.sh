#!/usr/bin/env bash
# scripts/windows.sh [STEP...]: builds the programs for 64-bit Windows with
# mingw-w64, runs their tests under Wine and writes
# dist/RadiometerDataClient-VERSION-win64.zip.
#
# Steps (default: all, in this order):
#   deps     apt packages: mingw-w64 (posix threads), Wine, Xvfb, fonts
#   qt       static Qt 6.4.2 (qtbase) for Windows, built once
#            into $RDC_WIN_CACHE/qt-6.4.2 and reused while its stamp matches
#   libs     {fmt} (header-only), GoogleTest and Google Benchmark cross-built
#            into build/win/deps
#   hdf5     static HDF5 1.10.8 for Windows (its generator programs run under
#            Wine), built once into $RDC_WIN_CACHE/hdf5-1.10.8
#   netcdf   static netCDF-C 4.9.0 with NetCDF-4 (over that HDF5) for the
#            recorder, built once into $RDC_WIN_CACHE/netcdf-4.9.0-nc4; both
#            reused while their stamps match
#   qcustomplot  static QCustomPlot 2.1.0 (the Plot tab) from Debian's source,
#            built once into $RDC_WIN_CACHE/qcustomplot-2.1.0, reused while its stamp matches
#   build    the project into build/win
#   test     the tests under Wine (ctest), in a private network namespace
#   bench    plot_bench.exe and day_bench.exe under Wine: the drawing figures
#   compare  radiometer-decode of the Linux and the Windows build over the same
#            raw replies, byte for byte
#   cli      radiometer-cli.exe under Wine against the Linux radiometer-sim,
#            inside a private network namespace
#   sim      the Linux radiometer-cli against radiometer-sim.exe under Wine,
#            inside a private network namespace
#   record   radiometer-record.exe under Wine against the Linux radiometer-sim
#            (both layouts, quicklooks); its files checked on Linux: ncdump,
#            the CF checker, whole pictures
#   shot     the client on Xvfb under Wine -> docs/windows-client.png and
#            docs/windows-plot.png
#   package  dist/RadiometerDataClient-VERSION-win64.zip, from CPack (ZIP)
#            in the Windows tree; README.txt from packaging/windows/README.txt.in
#   msi      dist/RadiometerDataClient-VERSION-win64.msi (the tree's target
#            msi, wixl), then tests/windows/check_msi.sh under Wine: install,
#            Start-menu entries, the client started from its entry, the
#            recorder service against the Linux simulator, an upgrade, a
#            downgrade refused, an uninstall
#
# Needs root for apt and for `unshare --net`. Environment:
#   RDC_WIN_CACHE   cache directory outside the tree (default /var/cache/rdc-win)
#   RDC_WIN_JOBS    parallel jobs (default: nproc)
#   RDC_LINUX_BUILD Linux build used by `compare` and `cli` (default build/test-default)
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
  win_benchmark || return 1
  local b=$BUILD/gtest-build
  [ -f "$DEPS/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  # Native Windows threads rather than winpthreads: what GoogleTest knows best there.
  cmake -S /usr/src/googletest -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_SRC" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" -Dgtest_disable_pthreads=ON \
    -DBUILD_GMOCK=ON > "$BUILD/gtest-configure.log" 2>&1 || { tail -20 "$BUILD/gtest-configure.log"; return 1; }
  cmake --build "$b" --parallel "$JOBS" > "$BUILD/gtest-build.log" 2>&1 || { tail -20 "$BUILD/gtest-build.log"; return 1; }
  cmake --install "$b" > /dev/null
}

# Google Benchmark for the drawing benchmarks under Wine, from Debian's
# source, into the deps beside GoogleTest.
win_benchmark() {
  [ -f "$DEPS/lib/cmake/benchmark/benchmarkConfig.cmake" ] && return 0
  fetch_debian_source benchmark 'benchmark_*.orig.tar.*' || return 1
  local b=$BUILD/benchmark-build src=$BUILD/benchmark-src
  rm -rf "$src" && mkdir -p "$src" &&
    tar -xf "$(ls "$SRC"/benchmark_*.orig.tar.* | head -1)" -C "$src" --strip-components=1 || return 1
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_SRC" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$DEPS" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON > "$BUILD/benchmark-configure.log" 2>&1 ||
    { tail -20 "$BUILD/benchmark-configure.log"; return 1; }
  cmake --build "$b" --parallel "$JOBS" > "$BUILD/benchmark-build.log" 2>&1 || { tail -20 "$BUILD/benchmark-build.log"; return 1; }
  cmake --install "$b" > /dev/null
}

# Debian's source tarball of PACKAGE into $SRC (through the private source
# list), unless a tarball matching GLOB is there already.
fetch_debian_source() {
  local pkg=$1 glob=$2
  ls "$SRC"/$glob > /dev/null 2>&1 && return 0
  timed "$pkg source lists" apt_source_lists || return 1
  ( cd "$SRC" && apt-get "${APT_O[@]}" -qq source --download-only "$pkg" ) 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2
  ls "$SRC"/$glob > /dev/null 2>&1 || { log "source of $pkg not available: $(ls "$SRC" | grep "^${pkg}_" | tr '\n' ' ')"; return 1; }
}

# HDF5 for netCDF's NetCDF-4 format: static, C and high-level libraries only,
# from Debian's source with one patch (mingw has unistd.h but no
# sys/wait.h). Its build runs generator programs (H5detect,
# H5make_libsettings) and configure-time checks for the target: Wine runs
# them, in a Wine prefix of its own inside the HDF5 prefix.
HDF5_VER=1.10.8
HDF5_PREFIX=$CACHE/hdf5-$HDF5_VER
HDF5_PATCH=$ROOT/cmake/patches/hdf5-$HDF5_VER-mingw-sys-wait.patch
HDF5_EMU=$HDF5_PREFIX/wine-emu
hdf5_cmake_args() {
  printf '%s\n' -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_SRC" -DCMAKE_CROSSCOMPILING_EMULATOR="$HDF5_EMU" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$HDF5_PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DONLY_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DHDF5_BUILD_HL_LIB=ON -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_UTILS=OFF -DHDF5_BUILD_EXAMPLES=OFF \
    -DHDF5_BUILD_FORTRAN=OFF -DHDF5_BUILD_CPP_LIB=OFF -DHDF5_BUILD_JAVA=OFF \
    -DHDF5_ENABLE_THREADSAFE=OFF -DHDF5_ENABLE_PARALLEL=OFF \
    -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DHDF5_ENABLE_SZIP_SUPPORT=OFF \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
}
hdf5_tarball() { ls "$SRC"/hdf5_"$HDF5_VER"*.orig.tar.* 2>/dev/null | head -1; }
hdf5_stamp() {
  { hdf5_cmake_args; cat "$TOOLCHAIN_SRC" "$HDF5_PATCH"; hdf5_tarball | xargs -r -n1 basename; } | sha256sum | cut -c1-16
}
step_hdf5() {
  if [ -n "$(hdf5_tarball)" ] && [ "$(cat "$HDF5_PREFIX/.rdc-stamp" 2>/dev/null)" = "$(hdf5_stamp)" ]; then
    log "HDF5 $HDF5_VER for Windows present in $HDF5_PREFIX"
    return 0
  fi
  fetch_debian_source hdf5 "hdf5_$HDF5_VER*.orig.tar.*" || return 1
  local b=$CACHE/build-hdf5-$HDF5_VER src args
  rm -rf "$b" "$HDF5_PREFIX" && mkdir -p "$b/src" "$b/build" "$HDF5_PREFIX" && tar -C "$b/src" -xf "$(hdf5_tarball)" || return 1
  src=$(ls -d "$b"/src/hdf5-* | head -1)
  patch -d "$src" -p1 < "$HDF5_PATCH" > "$b/patch.log" || { cat "$b/patch.log"; return 1; }
  cat > "$HDF5_EMU" <<EOF_EMU
#!/bin/sh
export WINEPREFIX="$HDF5_PREFIX/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "\$@"
EOF_EMU
  chmod +x "$HDF5_EMU"
  timed "hdf5 wine prefix" "$HDF5_EMU" cmd /c exit > /dev/null 2>&1 || return 1
  mapfile -t args < <(hdf5_cmake_args)
  # Configured from inside the build tree: the checks run through Wine
  # write their answers to the current directory, where HDF5 reads them.
  ( cd "$b/build" && timed "hdf5 configure" nice -n 10 cmake -S "$src" -B . "${args[@]}" > configure.log 2>&1 ) \
    || { tail -30 "$b/build/configure.log"; return 1; }
  timed "hdf5 build" nice -n 10 cmake --build "$b/build" --parallel "$JOBS" > "$b/build.log" 2>&1 \
    || { tail -30 "$b/build.log"; return 1; }
  cmake --install "$b/build" > "$b/install.log" 2>&1 || { tail -30 "$b/install.log"; return 1; }
  # The Wine prefix is made again (8 s) should HDF5 be built again.
  WINEPREFIX="$HDF5_PREFIX/wineprefix" wineserver -k 2>/dev/null
  WINEPREFIX="$HDF5_PREFIX/wineprefix" wineserver -w 2>/dev/null
  rm -rf "$b" "$HDF5_PREFIX/wineprefix"
  hdf5_stamp > "$HDF5_PREFIX/.rdc-stamp"
}

# netCDF-C for the recorder, from Debian's source: static, with the HDF5
# above, so that it writes NetCDF-4 as on Linux. HDF5's paths are given
# outright (netCDF's FindHDF5 would find the build machine's Linux HDF5) and
# its prefix is a find root, where netCDF looks for hdf5.h. zlib is mingw's
# static one, so no DLL is needed.
NC_VER=4.9.0
NC_PREFIX=$CACHE/netcdf-$NC_VER-nc4
netcdf_configure_args() {
  printf '%s\n' -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_SRC" -DRDC_WIN_ROOTS="$HDF5_PREFIX" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$NC_PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_NETCDF_4=ON -DENABLE_HDF5=ON -DENABLE_NCZARR=OFF -DENABLE_DAP=OFF -DENABLE_BYTERANGE=OFF \
    -DENABLE_PLUGINS=OFF -DENABLE_FILTER_TESTING=OFF -DENABLE_NCZARR_FILTERS=OFF -DENABLE_PARALLEL4=OFF \
    -DENABLE_LOGGING=OFF -DENABLE_LIBXML2=OFF -DENABLE_TESTS=OFF -DBUILD_UTILITIES=OFF -DENABLE_EXAMPLES=OFF \
    -DHDF5_C_LIBRARY="$HDF5_PREFIX/lib/libhdf5.a" -DHDF5_HL_LIBRARY="$HDF5_PREFIX/lib/libhdf5_hl.a" \
    -DHDF5_INCLUDE_DIR="$HDF5_PREFIX/include" \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
}
netcdf_tarball() { ls "$SRC"/netcdf_"$NC_VER"*.orig.tar.* 2>/dev/null | head -1; }
netcdf_stamp() {
  { netcdf_configure_args; cat "$TOOLCHAIN_SRC" "$HDF5_PREFIX/.rdc-stamp" 2>/dev/null; netcdf_tarball | xargs -r -n1 basename; } |
    sha256sum | cut -c1-16
}
step_netcdf() {
  [ -f "$HDF5_PREFIX/.rdc-stamp" ] || die "no HDF5 in $HDF5_PREFIX: run the hdf5 step"
  if [ -n "$(netcdf_tarball)" ] && [ "$(cat "$NC_PREFIX/.rdc-stamp" 2>/dev/null)" = "$(netcdf_stamp)" ]; then
    log "netCDF-C $NC_VER (NetCDF-4) for Windows present in $NC_PREFIX"
    return 0
  fi
  fetch_debian_source netcdf "netcdf_$NC_VER*.orig.tar.*" || return 1
  local b=$CACHE/build-netcdf-$NC_VER-nc4 src args
  rm -rf "$b" "$NC_PREFIX" && mkdir -p "$b/src" && tar -C "$b/src" -xf "$(netcdf_tarball)" || return 1
  src=$(ls -d "$b"/src/netcdf-c-* | head -1)
  mapfile -t args < <(netcdf_configure_args)
  timed "netcdf configure" cmake -S "$src" -B "$b/build" "${args[@]}" > "$b/configure.log" 2>&1 \
    || { tail -30 "$b/configure.log"; return 1; }
  grep -q 'HDF5 Support:.*yes' "$b/configure.log" || { log "netCDF configured without HDF5"; return 1; }
  timed "netcdf build" nice -n 10 cmake --build "$b/build" --parallel "$JOBS" > "$b/build.log" 2>&1 \
    || { tail -30 "$b/build.log"; return 1; }
  cmake --install "$b/build" > "$b/install.log" 2>&1 || { tail -30 "$b/install.log"; return 1; }
  netcdf_stamp > "$NC_PREFIX/.rdc-stamp"
  rm -rf "$b"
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
# The drawing benchmarks of the Windows build under Wine, offscreen: the Plot
# tab's biggest reply and the Day tab's days. Figures, not checks: Wine and
# a loaded machine make them rough.
step_bench() {
  local out=$BUILD/bench
  mkdir -p "$out"
  for b in plot_bench day_bench; do
    local exe=$TREE/bench/$b.exe
    [ -f "$exe" ] || { log "no $b.exe: run the libs and build steps"; return 1; }
    WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu' timeout 900 wine "$exe" \
      --benchmark_min_time=0.2 --benchmark_out="$(winepath -w "$out/$b.json")" --benchmark_out_format=json \
      > "$out/$b.txt" 2>&1 || { log "$b.exe failed: $(tail -3 "$out/$b.txt")"; return 1; }
    log "$b.exe under Wine: $out/$b.txt"
    grep -E '^BM_' "$out/$b.txt" | sed 's/^/  /'
  done
}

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

# radiometer-record.exe under Wine against the Linux simulator, in a network
# namespace of their own, until its first quicklooks and eight ticks (at
# most a minute): both layouts and the quicklooks.
# Then, on Linux: every NetCDF file opens with ncdump, the CF checker finds
# no error and no warning in any, and every quicklook is a whole PNG.
CFCHECK=${RDC_CFCHECK:-$ROOT/../shared/tools/cf-checker/cfcheck}
step_record() {
  need_linux_build || return 1
  [ -f "$WIN_RECORD" ] || { log "no radiometer-record.exe: run the build step"; return 1; }
  wine_down
  local dir=$BUILD/record
  rm -rf "$dir" && mkdir -p "$dir/out"
  in_netns_with_wine bash -c '
    sim=$1 rec=$2 dir=$3
    "$sim" --listen 127.0.0.1:7000 > "$dir/sim.log" &
    s=$!
    for i in $(seq 1 50); do grep -q "listening on" "$dir/sim.log" && break; sleep 0.1; done
    wine "$rec" --server 127.0.0.1 --port 7000 --every 2 --out "$(winepath -w "$dir/out")" --layout both \
      --wigos-id 0-20000-0-06610 --site "Wine site" --institution "Test institute" --pi "A. Person" \
      --license CC-BY-4.0 --references none --altitude 491 --ir-wavelengths 9.6,11.5 --quicklooks 0.1 \
      > "$dir/record.log" 2> "$dir/record.err" &
    r=$!
    # Wine takes seconds to start the program: until the first quicklooks
    # and a few ticks more, at most a minute.
    for i in $(seq 1 120); do
      [ "$(ls "$dir"/out/quicklooks/*.png 2> /dev/null | wc -l)" -gt 0 ] &&
        [ "$(wc -l < "$dir/record.log")" -ge 8 ] && break
      sleep 0.5
    done
    kill -INT $r
    for i in $(seq 1 100); do kill -0 $r 2> /dev/null || break; sleep 0.1; done
    kill -KILL $r 2> /dev/null
    wait $r 2> /dev/null
    kill $s; wait
  ' record "$LINUX_SIM" "$WIN_RECORD" "$dir"
  local ok=0 files bad=0 f
  files=$(ls "$dir"/out/nc/*.nc "$dir"/out/network/*.nc 2>/dev/null)
  for f in $files; do ncdump -hs "$f" > "$f.cdl" 2>&1 || bad=1; done
  if [ -n "$files" ] && [ $bad -eq 0 ] && [ -n "$(ls "$dir"/out/network/*.nc 2>/dev/null)" ]; then
    log "radiometer-record.exe, both layouts: $(echo "$files" | wc -l) NetCDF files, each opened by ncdump ($dir/out)"
    count_check 0
  else
    log "radiometer-record.exe: NetCDF files missing or unreadable: $(head -3 "$dir/record.err")"
    count_check 1; ok=1
  fi
  if [ -x "$CFCHECK" ] && [ -n "$files" ]; then
    # shellcheck disable=SC2086
    "$CFCHECK" $files > "$dir/cfcheck.txt" 2>&1
    local errors warnings
    errors=$(awk '/ERRORS detected:/ {s += $3} END {print s + 0}' "$dir/cfcheck.txt")
    warnings=$(awk '/WARNINGS given:/ {s += $3} END {print s + 0}' "$dir/cfcheck.txt")
    if [ "$(grep -c 'ERRORS detected:' "$dir/cfcheck.txt")" -eq "$(echo "$files" | wc -l)" ] &&
       [ "$errors" = 0 ] && [ "$warnings" = 0 ]; then
      log "cfcheck on the Windows recorder's files: 0 errors, 0 warnings"
      count_check 0
    else
      log "cfcheck on the Windows recorder's files: $errors errors, $warnings warnings ($dir/cfcheck.txt)"
      count_check 1; ok=1
    fi
  else
    log "cfcheck not found at $CFCHECK: files not checked"
  fi
  bad=0
  for f in "$dir"/out/quicklooks/*.png; do
    [ -s "$f" ] && [ "$(tail -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = "49454e44ae426082" ] || bad=1
  done
  if [ -n "$(ls "$dir"/out/quicklooks/*.png 2>/dev/null)" ] && [ $bad -eq 0 ]; then
    log "radiometer-record.exe --quicklooks: $(ls "$dir"/out/quicklooks/*.png | wc -l) whole pictures"
    count_check 0
  else
    log "radiometer-record.exe --quicklooks: pictures missing or cut short: $(tail -3 "$dir/record.err")"
    count_check 1; ok=1
  fi
  return $ok
}

# site_netns CLI SIM: two private network namespaces joined by a veth pair
# as at a site: CLI's end 192.168.0.2/24, SIM's the client's default server
# 192.168.0.1.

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
# The Day tab of a simulated day as the Windows build draws it: the program
# that takes the Linux pictures in docs/, under Wine on Xvfb (the window
# grabs itself, so no clicks).
shot_day() {
  local dir=$1 exe=$TREE/tests/ui/view_screenshots.exe
  [ -f "$exe" ] || { log "no view_screenshots.exe: run the build step"; return 1; }
  mkdir -p "$dir/day"
  WINEQT_QPA_PLATFORM=windows:fontengine=freetype timeout 300 wine "$exe" "$(winepath -w "$dir/day")" \
    > "$dir/day.log" 2>&1
  [ -s "$dir/day/day-temperature.png" ] || { log "view_screenshots.exe drew no Day tab (see $dir/day.log)"; return 1; }
  cp "$dir/day/day-temperature.png" "$ROOT/docs/windows-day.png"
  cp "$dir/day/day-all.png" "$ROOT/docs/windows-day-all.png"
  log "Day tab: docs/windows-day.png, docs/windows-day-all.png"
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
  local dir=$BUILD/shot cli=rdc-wcli-$$ sim=rdc-wsim-$$
  rm -rf "$dir" && mkdir -p "$dir"
  site_netns "$cli" "$sim" || return 1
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
  [ $ok -eq 0 ] && { shot_day "$dir" || ok=1; }
  wineserver -k 2>/dev/null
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

# The zip: CPack (ZIP generator) over the tree's component win64, stripped
# programs and README.txt (cmake/WindowsInstaller.cmake); it fails when a
# program needs a DLL that Windows does not bring.
step_package() {
  local zip; zip=RadiometerDataClient-$(project_version)-win64.zip
  rm -rf "$BUILD/package" && mkdir -p "$ROOT/dist" || return 1
  cpack --config "$TREE/CPackConfig.cmake" -G ZIP -B "$BUILD/package" > "$BUILD/package.log" 2>&1 &&
    cp "$BUILD/package/$zip" "$ROOT/dist/" || { tail -20 "$BUILD/package.log" >&2; return 1; }
  log "$zip: $(du -h "$ROOT/dist/$zip" | cut -f1) ($(unzip -Z1 "$ROOT/dist/$zip" | tr '\n' ' '))"
}

# The installer (target msi, wixl) and the same marked with the next
# version; then their checks under Wine (tests/windows/check_msi.sh), in a
# Wine prefix made afresh.
step_msi() {
  local v next dir=$TREE/packaging/msi out rc p f
  v=$(project_version); next=$(echo "$v" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
  cmake --build "$TREE" --target msi > "$BUILD/msi-build.log" 2>&1 && mkdir -p "$ROOT/dist" &&
    cp "$dir/RadiometerDataClient-$v-win64.msi" "$ROOT/dist/" || { tail -20 "$BUILD/msi-build.log" >&2; return 1; }
  need_linux_build && wine_down || return 1
  out=$(RDC_MSI_WINEPREFIX=${RDC_MSI_WINEPREFIX:-$WINEPREFIX-msi} "$ROOT/tests/windows/check_msi.sh" \
    "$ROOT/dist/RadiometerDataClient-$v-win64.msi" "$dir/RadiometerDataClient-$next-win64.msi" "$LINUX_BUILD" "$BUILD/msi")
  rc=$?
  read -r p f < <(sed -n 's/^msi: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' <<< "$out")
  WINE_PASSED=$((WINE_PASSED + ${p:-0})); WINE_FAILED=$((WINE_FAILED + ${f:-1}))
  return $rc
}

STEPS=(deps qt libs hdf5 netcdf qcustomplot build test bench compare cli sim record shot package msi)
[ $# -gt 0 ] && STEPS=("$@")
status=0
for s in "${STEPS[@]}"; do
  declare -F "step_$s" >/dev/null || die "unknown step: $s"
  log "step $s"
  if ! timed "step $s" "step_$s"; then
    status=1
    # Later steps need what the build makes; the checks may go on.
    case $s in deps|qt|libs|hdf5|netcdf|build) break ;; esac
  fi
done
cleanup
echo "wine: $WINE_PASSED passed, $WINE_FAILED failed"
exit $status
