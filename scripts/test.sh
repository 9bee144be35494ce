#!/usr/bin/env bash
# Installs the packages, builds everything with warnings as errors, and runs every test with
# ctest. Exits non-zero when the build or a test fails. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh"
# Configure only when the setting is not in the cache yet, so a rerun rebuilds nothing new.
if grep -q '^QUARNWELL_WERROR:BOOL=ON$' "$root/build/CMakeCache.txt" 2>/dev/null; then
    bash "$root/scripts/build.sh"
else
    bash "$root/scripts/build.sh" -DQUARNWELL_WERROR=ON
fi
# A test that waits for a dialog nobody answers fails after five minutes instead of hanging.
ctest --test-dir "$root/build" --output-on-failure --timeout 300 -j "$(nproc)"
