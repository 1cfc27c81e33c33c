#!/usr/bin/env bash
# scripts/soak.sh [COMMANDS]: random button presses in the real windows
# (offscreen) against simulators with every fault mode, in a private network
# namespace; reports progress, descriptors and memory (default 10000 commands).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh soak -DRDC_BENCH=OFF
cd build/soak
exec ../../tests/in-netns tests/soak/radiometer-soak --commands "${1:-10000}"
