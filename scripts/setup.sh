#!/usr/bin/env bash
# scripts/setup.sh [windows]: installs what building and testing need, where
# it is missing (Debian 12); with `windows` what the Windows build and its
# tests under Wine need as well (scripts/windows.sh).
set -euo pipefail
pkgs=(build-essential ccache cmake qt6-base-dev libgl-dev libfmt-dev libgtest-dev libgmock-dev
      libbenchmark-dev iproute2 util-linux clang libclang-rt-14-dev libqcustomplot-dev libqcustomplot2.1-qt6 qt6-svg-dev
      dpkg-dev lintian desktop-file-utils
      libnetcdf-dev netcdf-bin python3-xarray python3-netcdf4 udunits-bin)
if [ "${1:-}" = windows ]; then
  pkgs+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
         wine64 wine fonts-wine fonts-liberation fonts-dejavu-core xvfb xauth
         libxrender1 libxrandr2 libxcursor1 libxi6 libxcomposite1 libxinerama1 libxfixes3
         libxxf86vm1 libgnutls30 libdbus-1-3 libcups2
         ninja-build perl xz-utils zip unzip imagemagick x11-utils xdotool
         qt6-base-dev-tools googletest libz-mingw-w64-dev wixl msitools python3 patch)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
