#!/usr/bin/env bash
# Starts the program under xvfb-run, saves a PNG of its main window and closes it.
#   scripts/screenshot.sh [out.png] [build dir]     defaults: build/quarnwell.png, build
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build}
out=${1:-$build/quarnwell.png}
if [ ! -f "$build/build.ninja" ]; then
    cmake -G Ninja -S "$here/.." -B "$build" >/dev/null
fi
cmake --build "$build" --target Quarnwell window_shot >/dev/null

# A black root (-br) lets window_shot find the window as the painted rectangle; there is no
# window manager, so the window has no frame and its outer size is its client size.
xvfb-run -a -s "-screen 0 1024x768x24 -br" bash -c '
    "$1/bin/Quarnwell" &
    program=$!
    status=0
    "$1/bin/window_shot" "$2" || status=$?
    kill "$program"
    wait "$program" 2>/dev/null || true
    exit $status
' screenshot "$build" "$out"
echo "saved $out"
