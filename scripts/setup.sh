#!/usr/bin/env bash
# Installs what building and testing need, where it is missing (Debian 12).
set -euo pipefail
pkgs=(build-essential ccache cmake qt6-base-dev libgl-dev libfmt-dev libgtest-dev libgmock-dev
      libbenchmark-dev iproute2 util-linux clang libclang-rt-14-dev libqcustomplot-dev libqcustomplot2.1-qt6 qt6-svg-dev
      dpkg-dev lintian desktop-file-utils
      libnetcdf-dev netcdf-bin python3-xarray python3-netcdf4 udunits-bin)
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
