#!/usr/bin/env bash
# Installs the packages, builds, creates the sample database build/POS_ZEL.GDB and starts the
# program on the current display. Safe to run again: only what changed is rebuilt, and an
# existing sample database is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh"
if [ ! -f "$root/build/build.ninja" ]; then
    cmake -G Ninja -S "$root" -B "$root/build"
fi
# The program (with the driver library it loads) and the sample database; the tests are
# built by test.sh.
cmake --build "$root/build" --target Quarnwell sample_db
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: run it under xvfb-run, e.g. xvfb-run -a $root/build/bin/Quarnwell" >&2
    exit 1
fi
echo "Sample database: $root/build/POS_ZEL.GDB"
cd "$root/build"
exec "$root/build/bin/Quarnwell"
