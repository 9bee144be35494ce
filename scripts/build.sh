#!/usr/bin/env bash
# Configures (once) and builds the tree in build/ with Ninja; later runs rebuild only what
# changed. Extra arguments go to cmake, e.g. -DQUARNWELL_WERROR=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
    cmake -G Ninja -S "$root" -B "$build" "$@"
fi
cmake --build "$build"
