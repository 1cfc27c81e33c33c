#!/usr/bin/env bash
# scripts/build.sh NAME [cmake options...]: configures and builds into build/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1; shift
cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "build/$name" -j"$(nproc)"
